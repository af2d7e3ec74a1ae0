/*
 * Runs the built cardsalon-pack program as a child process and judges it by its exit code, its
 * combined output and the files it leaves. The tests share the temporary source tree of PackTest,
 * which they may change freely, and hand its paths to RunPacker in shell quotes. They go through a
 * refused source tree, signing with a generated key, and dumping a resource file built in memory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "hotfix/ManifestSignature.h"
#include "resources/ResourceFile.h"
#include "tools/pack/PackFixture.h"

namespace cs::test {
namespace {

using ::testing::HasSubstr;

// RunPacker passes its string to a shell, so single quotes keep spaces and characters such as $
// literal. The path must hold no single quote itself, as that would end the quoting.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

using PackTool = PackTest;

TEST_F(PackTool, HelpNamesTheCommandsAndOptions) {
    const auto [code, out] = RunPacker("--help");
    EXPECT_EQ(code, 0);
    for (const char* word : {"SOURCE", "OUTPUT", "--package", "--sign", "keygen", "dump"})
        EXPECT_THAT(out, HasSubstr(word));
}

TEST_F(PackTool, RefusesAnUnsafeNameWithAMessageAndAFailingExit) {
    // The copied panel is valid apart from the comma in its folder name, so the refusal can only
    // come from the name.
    fs::copy(Source() / "lobby" / "panels" / "login", Source() / "lobby" / "panels" / "log,in",
             fs::copy_options::recursive);
    const auto [code, out] = RunPacker(Quoted(Source()) + " " + Quoted(Output()));
    EXPECT_NE(code, 0);
    EXPECT_THAT(out, HasSubstr("cardsalon-pack: "));
    EXPECT_THAT(out, HasSubstr("\"log,in\", which is not a safe name"));
    // The output folder must not even be created, which shows that the name check comes before any
    // writing.
    EXPECT_FALSE(fs::exists(Output()));
}

TEST_F(PackTool, SignsTheManifestWithAKeyFromKeygen) {
    const fs::path key = _dir.Path() / "content-key";
    auto [code, out] = RunPacker("keygen " + Quoted(key));
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(fs::status(key.string() + ".pem").permissions() & fs::perms::group_read, fs::perms::none);
    // The second run with the same key path must fail, and the later steps still use the key pair
    // of the first run.
    std::tie(code, out) = RunPacker("keygen " + Quoted(key));
    EXPECT_NE(code, 0) << "keys are never replaced";

    std::tie(code, out) =
        RunPacker(Quoted(Source()) + " " + Quoted(Output()) + " --sign " + Quoted(key.string() + ".pem"));
    ASSERT_EQ(code, 0) << out;
    const std::string publicPem = ReadText(key.string() + ".pub.pem");
    std::string error;
    EXPECT_TRUE(ManifestSignature::Verify(ReadBytes(Output() / "version_info"),
                                          ReadBytes(Output() / "version_info.sig"), publicPem, &error))
        << error;

    // Packs into the same output folder on purpose: the signature from the signed run above is
    // still there, and this run has to remove it.
    std::tie(code, out) = RunPacker(Quoted(Source()) + " " + Quoted(Output()));
    ASSERT_EQ(code, 0) << out;
    EXPECT_FALSE(fs::exists(Output() / "version_info.sig")) << "an unsigned pack leaves no old signature";
    std::tie(code, out) =
        RunPacker(Quoted(Source()) + " " + Quoted(Output()) + " --sign " + Quoted(key.string() + ".pub.pem"));
    EXPECT_NE(code, 0);
    EXPECT_THAT(out, HasSubstr("not a PEM private key"));
}

TEST_F(PackTool, DumpShowsEveryEntryOrAClearError) {
    ResourceWriter writer;
    writer.AddBytes("xHotFixProject", {0x01, 0xAB});
    writer.AddString("_ipconfig", "表");
    ResourceEntry number;
    number.name = "count";
    number.kind = ResourceEntry::Kind::Int32;
    number.i = -3;
    writer.AddEntry(number);
    ResourceEntry flag;
    flag.name = "flag";
    flag.kind = ResourceEntry::Kind::Boolean;
    flag.b = true;
    writer.AddEntry(flag);
    ResourceEntry price;
    price.name = "price";
    price.kind = ResourceEntry::Kind::Decimal;
    // The first four bytes are little-endian 0x00003039 = 12345, the 2 is the number of decimal
    // places, and 0x80 in the last byte is the minus sign.
    price.bytes = {0x39, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0x80};  // -123.45
    writer.AddEntry(price);
    const fs::path file = _dir.Path() / "package.resources";
    const Bytes bytes = writer.Generate();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    auto [code, out] = RunPacker("dump " + Quoted(file));
    ASSERT_EQ(code, 0) << out;
    const nlohmann::json json = nlohmann::json::parse(out);
    // Comparing parsed objects ignores the order of keys, so the order in which entries are dumped
    // is not checked here.
    EXPECT_EQ(json, nlohmann::json::parse(R"({
        "xHotFixProject": {"type": "ByteArray", "hex": "01ab"},
        "_ipconfig": {"type": "String", "value": "表"},
        "count": {"type": "Int32", "value": -3},
        "flag": {"type": "Boolean", "value": true},
        "price": {"type": "Decimal", "value": "-123.45"}})"));

    const fs::path bad = _dir.Path() / "bad.resources";
    // Only the first 40 bytes are written, which cuts the resource file short and must give an
    // error instead of a partial dump.
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 40);
    std::tie(code, out) = RunPacker("dump " + Quoted(bad));
    EXPECT_NE(code, 0);
    EXPECT_THAT(out, HasSubstr("bad.resources: resource file: "));
    std::tie(code, out) = RunPacker("dump " + Quoted(_dir.Path() / "missing"));
    EXPECT_NE(code, 0);
    EXPECT_THAT(out, HasSubstr("no such file"));
}

}  // namespace
}  // namespace cs::test

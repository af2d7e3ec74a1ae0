/*
 * Packs a copy of the sample content and checks what the packer writes: the served files, the
 * manifest that lists them and the optional package folder. An empty text from Pack() or
 * ContentPacker::Run() means success, and other text is the error message. Several tests pack more
 * than once into the same output, because versions carry on from the previous run and unchanged
 * input must give the same bytes. Served files are descrambled before their format is checked.
 */
#include "pack/ContentPacker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hotfix/VarekFile.h"
#include "hotfix/VersionManifest.h"
#include "tools/pack/PackFixture.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The size test comes first so that the indexing stays within the bytes. Only the leading bytes
// are looked at, which is enough to tell the packer's two formats apart and to see that scrambling
// hides them.
bool IsZip(const Bytes& bytes) {
    return bytes.size() > 4 && bytes[0] == 'P' && bytes[1] == 'K';
}
bool IsResourceFile(const Bytes& bytes) {
    return bytes.size() > 4 && bytes[0] == 0xCE && bytes[1] == 0xCA && bytes[2] == 0xEF && bytes[3] == 0xBE;
}

using PackSample = PackTest;

TEST_F(PackSample, ManifestListsEveryServedFileInAStableOrder) {
    ASSERT_EQ(Pack(), "");
    const VersionManifest manifest = VersionManifest::Parse(ReadText(Output() / "version_info"));
    ASSERT_EQ(manifest.Error(), "");
    std::vector<std::pair<std::string, int32_t>> kinds;
    // Keeps the manifest's own order, so the comparison below checks the order as well as the
    // names and types.
    for (const auto& entry : manifest.Entries()) kinds.emplace_back(entry->fileName, entry->type);
    EXPECT_THAT(kinds,
                ElementsAre(std::pair{"control", 99}, std::pair{"lobbycode", 0}, std::pair{"resconf", 1},
                            std::pair{"lang", 2}, std::pair{"gamemain", 7}, std::pair{"login", 7},
                            std::pair{"start", 7},
                            std::pair{"lobbymainprefabs", 8}, std::pair{"lobbypanelgroup", 9},
                            std::pair{"101_doudizhu", 10}, std::pair{"101_doudizhu_code", 20},
                            std::pair{"101_doudizhu_panel", 30}, std::pair{"101_doudizhu_prefab", 40}));
    EXPECT_THAT(manifest.DontUpdateList(), ElementsAre("login", "start"));
    // The control line comes first, so entry 0 is that line and not a file.
    EXPECT_EQ(manifest.Entries()[0]->version, 0) << "the sample updates incrementally: clearCache off";

    for (const auto& entry : manifest.Entries()) {
        // The control line stands for no file, so there is nothing to read or hash.
        if (entry->type == VersionManifest::kControlType) continue;
        SCOPED_TRACE(entry->fileName);
        const Bytes served = ReadBytes(Output() / (entry->fileName + "_xor_varek"));
        EXPECT_EQ(entry->fileMD5, VarekFile::MD5Text(served)) << "the MD5 is of the served bytes";
        EXPECT_EQ(entry->size, static_cast<int64_t>(served.size()));
        EXPECT_EQ(entry->version, 1);
        // These three are written without scrambling, and descrambling them would turn good bytes
        // into noise. All other files must be descrambled before their first bytes mean anything.
        const bool servedPlain =
            entry->fileName == "login" || entry->fileName == "start" || entry->fileName == "lobbypanelgroup";
        const Bytes plain = servedPlain ? served : Descramble(served);
        // Types 0, 1 and 20 hold resource files: lobbycode, resconf and the subgame's code. The
        // remaining types are zip files.
        const bool isPackage = entry->type == 0 || entry->type == 1 || entry->type == 20;
        EXPECT_TRUE(isPackage ? IsResourceFile(plain) : IsZip(plain));
        if (!servedPlain) {
            EXPECT_FALSE(IsZip(served) || IsResourceFile(served)) << "scrambled";
        }
    }
}

// Packs from scratch twice and compares names and bytes of both folders, then packs a third time
// over the existing output. The first comparison catches anything taken from the clock, the second
// anything that depends on an earlier run.
TEST_F(PackSample, IdenticalInputGivesIdenticalBytes) {
    ASSERT_EQ(Pack(true), "");
    const auto first = Snapshot(Output());
    const auto firstPackage = Snapshot(Package());
    // Both folders go, along with the versions kept in the output, so the second run starts from
    // nothing as the first did.
    fs::remove_all(Output());
    fs::remove_all(Package());
    // Other file times and listing orders must not matter.
    fs::last_write_time(Source() / "config" / "buff.tsv",
                        fs::file_time_type::clock::now() - std::chrono::hours(5));
    ASSERT_EQ(Pack(true), "");
    EXPECT_EQ(Snapshot(Output()), first);
    EXPECT_EQ(Snapshot(Package()), firstPackage);
    ASSERT_EQ(Pack(true), "");
    EXPECT_EQ(Snapshot(Output()), first) << "packing again over the output changes nothing";
}

// Appends one row to a config table and packs again into the same output. Just the resconf line
// may differ, with a new MD5 and size and a version one higher; the others must match character
// for character.
TEST_F(PackSample, ChangingOneSourceFileChangesOneManifestLine) {
    ASSERT_EQ(Pack(), "");
    const std::vector<std::string> before = Lines(ReadText(Output() / "version_info"));
    std::ofstream(Source() / "config" / "buff.tsv", std::ios::app) << "1003\t护盾\n";
    ASSERT_EQ(Pack(), "");
    const std::vector<std::string> after = Lines(ReadText(Output() / "version_info"));
    // Checked first because the loop uses one index for both lists.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        if (!before[i].starts_with("resconf,")) {
            EXPECT_EQ(after[i], before[i]);
            continue;
        }
        // A single line is itself a valid manifest with one entry, so the old and new lines can be
        // parsed on their own and compared field by field.
        const auto old = VersionManifest::Parse(before[i]).Entries().at(0);
        const auto now = VersionManifest::Parse(after[i]).Entries().at(0);
        const Bytes served = ReadBytes(Output() / "resconf_xor_varek");
        EXPECT_NE(now->fileMD5, old->fileMD5);
        EXPECT_EQ(now->fileMD5, VarekFile::MD5Text(served));
        EXPECT_EQ(now->size, static_cast<int64_t>(served.size()));
        EXPECT_EQ(now->version, old->version + 1);
    }
}

// A file's version names one content for the client's bundle cache, so it
// never restarts, not even for a file that goes away and comes back.
TEST_F(PackSample, VersionsOnlyGoUp) {
    // Follows one file through four runs. Its code bundle starts at version 1, is dropped while
    // the folder is away, returns with changed bytes as 2, and reaches 3 after a further change
    // made without the state file.
    const fs::path game = Source() / "subgames" / "101_doudizhu";
    const fs::path aside = _dir.Path() / "aside";
    ASSERT_EQ(Pack(), "");
    // Moves the subgame out of the source tree, so the next run has to remove its served file and
    // its manifest line.
    fs::rename(game, aside);
    ASSERT_EQ(Pack(), "");
    EXPECT_FALSE(fs::exists(Output() / "101_doudizhu_code_xor_varek")) << "no longer served";
    EXPECT_EQ(VersionManifest::Parse(ReadText(Output() / "version_info")).Find("101_doudizhu_code"), nullptr);
    fs::rename(aside, game);
    // The code must change while it is away: unchanged bytes would come back under version 1, as
    // the scene bundle does below.
    std::ofstream(game / "code" / "Game.lua", std::ios::app) << "-- changed\n";
    ASSERT_EQ(Pack(), "");
    VersionManifest manifest = VersionManifest::Parse(ReadText(Output() / "version_info"));
    EXPECT_EQ(manifest.Find("101_doudizhu_code")->version, 2);
    EXPECT_EQ(manifest.Find("101_doudizhu")->version, 1) << "same bytes, same version";

    // Without its state file the output's manifest still holds the versions.
    fs::remove(Output() / "pack-state.json");
    // Changes the content again, since the manifest's version 2 would otherwise be kept and a step
    // to 3 could not be seen.
    std::ofstream(game / "code" / "Game.lua", std::ios::app) << "-- changed again\n";
    ASSERT_EQ(Pack(), "");
    manifest = VersionManifest::Parse(ReadText(Output() / "version_info"));
    EXPECT_EQ(manifest.Find("101_doudizhu_code")->version, 3);
}

TEST_F(PackSample, PassPhraseAndControlLineComeFromTheSettingsFile) {
    // Ten digits and the letters a to v make exactly the 32 characters that a passphrase must
    // have.
    const std::string passphrase = "0123456789abcdefghijklmnopqrstuv";
    // Opening the stream this way replaces the whole settings file, so the sample's "control" is
    // gone as well and the manifest starts with lobbycode.
    std::ofstream(Source() / "pack.json") << R"({"passphrase": ")" << passphrase << R"("})";
    ASSERT_EQ(Pack(), "");
    const VersionManifest manifest = VersionManifest::Parse(ReadText(Output() / "version_info"));
    EXPECT_EQ(manifest.Entries().at(0)->fileName, "lobbycode") << "no control line without \"control\"";
    // Finding a zip after descrambling with this passphrase shows that the packer used the one
    // from the settings.
    EXPECT_TRUE(IsZip(Descramble(ReadBytes(Output() / "lobbymainprefabs_xor_varek"), passphrase)));
}

// The package holds descrambled copies under names without the "_xor_varek" ending, and the code
// bundle gets ".dll". Not every served file is in it: login, start, lang and lobbypanelgroup are
// absent from the list.
TEST_F(PackSample, PackageLayout) {
    ASSERT_EQ(Pack(true), "");
    EXPECT_THAT(Snapshot(Package()), ::testing::Contains(::testing::Key("HotFixProject.dll")));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Snapshot(Package())) names.push_back(name);
    EXPECT_THAT(names, ElementsAre("101_doudizhu", "101_doudizhu_code.dll", "101_doudizhu_panel",
                                   "101_doudizhu_prefab", "HotFixProject.dll", "lobbymainprefabs", "resconf",
                                   "version_info"));
    EXPECT_EQ(ReadBytes(Package() / "resconf"), Descramble(ReadBytes(Output() / "resconf_xor_varek")));
    EXPECT_EQ(ReadBytes(Package() / "lobbymainprefabs"),
              Descramble(ReadBytes(Output() / "lobbymainprefabs_xor_varek")));
    // The package carries the same manifest as the output, so its sizes and MD5s describe the
    // scrambled served files and not the copies beside it.
    EXPECT_EQ(ReadText(Package() / "version_info"), ReadText(Output() / "version_info"));

    // The first zip entry's local header: deflated (8), time 00:00, date 1980-01-01 (0x21), whatever the
    // clock.
    const Bytes zip = ReadBytes(Package() / "lobbymainprefabs");
    // The slice below ends at offset 14, so the file has to be longer than that.
    ASSERT_GT(zip.size(), 14u);
    // Three little-endian 16-bit fields from offset 8: method, time and date. In the date, 0x21 is
    // month 1 shifted left by 5 bits plus day 1, and a year of 0 means 1980.
    EXPECT_EQ(Bytes(zip.begin() + 8, zip.begin() + 14), (Bytes{8, 0, 0, 0, 0x21, 0}));
}

// The first run creates both folders inside the source tree, so it is the second run that meets
// them there. It must skip them and not refuse them as unexpected folders or pack them.
TEST_F(PackTest, OutputFolderMayLieInsideTheSourceTree) {
    const std::string inside = (Source() / "out").string();
    const std::string package = (Source() / "package").string();
    ASSERT_EQ(pack::ContentPacker::Run({Source().string(), inside, package, ""}), "");
    EXPECT_EQ(pack::ContentPacker::Run({Source().string(), inside, package, ""}), "")
        << "not taken for content";
}

// Sources the packer refuses, with a message naming the fault; nothing is written.
TEST_F(PackTest, RefusedSourcesWriteNothing) {
    const fs::path login = Source() / "lobby" / "panels" / "login";
    // Returns a function that makes the copy later, when its case runs. The name is captured by
    // value because the argument is a temporary that is gone by then; the login path is a local of
    // the test and can be captured by reference.
    auto copyLogin = [&](const std::string& name) {
        return [&, name] { fs::copy(login, login.parent_path() / name, fs::copy_options::recursive); };
    };
    // Pairs a part of the expected message with the change that provokes it. Names appear escaped
    // in messages, so the folder a\b is reported with two backslashes, which take four in the
    // literal here.
    const struct {
        const char* why;
        std::function<void()> change;
    } cases[] = {
        {"\"a,b\", which is not a safe name", copyLogin("a,b")},
        {"\"a\\\\b\", which is not a safe name", copyLogin("a\\b")},
        {"\"two words\", which is not a safe name", copyLogin("two words")},
        {"\"102_x,y\", which is not a safe name",
         [&] {
             fs::copy(Source() / "subgames" / "101_doudizhu", Source() / "subgames" / "102_x,y",
                      fs::copy_options::recursive);
         }},
        {"101_doudizhu: key 101 is already the key of 101_again",
         [&] {
             // The copy sorts before the original, so 101_again holds key 101 first and the
             // message blames 101_doudizhu.
             fs::copy(Source() / "subgames" / "101_doudizhu", Source() / "subgames" / "101_again",
                      fs::copy_options::recursive);
         }},
        {"named <key>_<name>", [&] { fs::create_directories(Source() / "subgames" / "doudizhu" / "scene"); }},
        {"stray.png is not listed in bundle.json",
         [&] { WriteTextFile(login / "assets" / "stray.png", "x"); }},
        {"buff.tsv:4: TID 1001 is already on line 2",
         [&] { std::ofstream(Source() / "config" / "buff.tsv", std::ios::app) << "1001\tagain\n"; }},
        {"\"passphrase\" must be 32 printable ASCII characters",
         [&] { std::ofstream(Source() / "pack.json") << R"({"passphrase": "short"})"; }},
        {"unknown key \"contrl\"", [&] { std::ofstream(Source() / "pack.json") << R"({"contrl": {}})"; }},
        {"subgame: unexpected here", [&] { fs::create_directories(Source() / "subgame"); }},
        {"no .lua file", [&] { fs::remove_all(Source() / "lobby" / "code" / "HotFix"); }},
        {"HotFix/Main.lua:", [&] {
             // A function statement without a name is a Lua syntax error, so the code is checked
             // while packing and the message starts with the file's path.
             std::ofstream(Source() / "lobby" / "code" / "HotFix" / "Main.lua", std::ios::app) << "\nfunction (\n";
         }},
    };
    // Each case starts from a fresh copy of the sample, since the changes add, overwrite or delete
    // files and would otherwise pile up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(Source());
        fs::copy(SampleContent(), Source(), fs::copy_options::recursive);
        c.change();
        EXPECT_THAT(Pack(true), HasSubstr(c.why));
        // Neither folder may even be created, so a fault found late, such as a Lua error, must
        // still stop the run before the first write. Asking for the package too covers both.
        EXPECT_FALSE(fs::exists(Output()));
        EXPECT_FALSE(fs::exists(Package()));
    }
}

}  // namespace
}  // namespace cs::test

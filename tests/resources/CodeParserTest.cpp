/*
 * Packs named entries into a resource file, has the parser unpack it in a temporary cache folder,
 * and compares the files that result. A successful call returns an empty string and a refused one
 * returns the reason, so the tests check both the text and the folder listing. The listing
 * includes the package itself, because it is read from the same folder that the assemblies are
 * written to.
 */
#include "resources/CodeParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotfix/CacheDir.h"
#include "resources/ResourceFile.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminating zero, so file contents compare byte for byte.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(CodeParser, UnpacksEachAssemblyAndSkipsSymbols) {
    CacheDir cache;
    ResourceWriter writer;
    writer.AddBytes("xHotFixProject", Text("lobby code"));
    // The leading character takes three bytes in UTF-8. Dropping a single byte would leave broken
    // text in front of 12_game_code.dll.
    writer.AddBytes("表12_game_code", Text("sub-game code"));  // the first character may be any
    // Symbol entries are recognised by _PDB in the name, at the end here and at the very start in
    // the next one.
    writer.AddBytes("xHotFixProject_PDB", Text("symbols"));
    writer.AddBytes("_PDBanything", Text("symbols"));
    writer.AddBytes("aEmpty", Bytes{});
    cache.Write("lobbycode", writer.Generate());
    // Already present under the target name, so the read below shows that unpacking replaces
    // existing content.
    cache.Write("HotFixProject.dll", Text("an older unpacking"));

    EXPECT_EQ(CodeParser::ParserCodeFile("lobbycode"), "");
    EXPECT_THAT(cache.Names(),
                ElementsAre("12_game_code.dll", "Empty.dll", "HotFixProject.dll", "lobbycode"));
    EXPECT_EQ(cache.Read("HotFixProject.dll"), Text("lobby code"));
    EXPECT_EQ(cache.Read("12_game_code.dll"), Text("sub-game code"));
    EXPECT_EQ(cache.Read("Empty.dll"), Bytes{});
}

// A sub-game's package writes only its own assemblies: one that would replace the lobby's
// code, or another game's, is refused whole.
TEST(CodeParser, ASubGamePackageWritesOnlyItsOwnAssemblies) {
    CacheDir cache;
    ResourceWriter own;
    own.AddBytes("x12_game_code", Text("sub-game code"));
    cache.Write("12_game_code", own.Generate());
    EXPECT_EQ(CodeParser::ParserCodeFile("12_game_code", "12_"), "");
    EXPECT_EQ(cache.Read("12_game_code.dll"), Text("sub-game code"));

    // The last name is the near miss: without its first character it is 1_game_code, which shares
    // the digit 1 but does not begin with 12_.
    for (const char* foreign : {"xHotFixProject", "x13_other_code", "x1_game_code"}) {
        SCOPED_TRACE(foreign);
        ResourceWriter writer;
        // This entry is allowed and differs from what is on disk. If entries were written before
        // all names were checked, the newer bytes would show up below.
        writer.AddBytes("x12_game_code", Text("newer sub-game code"));
        writer.AddBytes(foreign, Text("not this game's"));
        cache.Write("12_game_code", writer.Generate());
        EXPECT_THAT(CodeParser::ParserCodeFile("12_game_code", "12_"), HasSubstr("not a file of this package's game"));
        EXPECT_THAT(cache.Names(), ElementsAre("12_game_code", "12_game_code.dll"));
        EXPECT_EQ(cache.Read("12_game_code.dll"), Text("sub-game code")) << "nothing written";
    }
}

// A refused package writes nothing, not even its safe entries.
TEST(CodeParser, RefusesUnsafeOrInvalidPackages) {
    struct Case {
        std::vector<std::pair<std::string, Bytes>> bytes;
        std::vector<std::pair<std::string, std::string>> strings;
        const char* why;
    };
    // Names are judged after the first character is dropped: a lone x leaves nothing, and aGame
    // and bGame both become Game.dll.
    const Case cases[] = {
        {{{"x../../evil", Text("x")}}, {}, "does not name a plain file name"},
        {{{"xsub/evil", Text("x")}}, {}, "does not name a plain file name"},
        {{{"x\\evil", Text("x")}}, {}, "does not name a plain file name"},
        {{{"x", Text("x")}}, {}, "does not name a plain file name"},
        {{{"aGame", Text("1")}, {"bGame", Text("2")}}, {}, "two entries unpack to Game.dll"},
        {{}, {{"xText", "a string is no assembly"}}, "is not a byte array"},
    };
    for (const Case& c : cases) {
        CacheDir cache;
        ResourceWriter writer;
        // A valid entry in every package, which would appear as Safe.dll if anything were written
        // before the refusal.
        writer.AddBytes("xSafe", Text("fine"));
        for (const auto& [name, value] : c.bytes) writer.AddBytes(name, value);
        for (const auto& [name, value] : c.strings) writer.AddString(name, value);
        cache.Write("pkg", writer.Generate());
        EXPECT_THAT(CodeParser::ParserCodeFile("pkg"), HasSubstr(c.why));
        EXPECT_THAT(cache.Names(), ElementsAre("pkg")) << c.why;
    }

    CacheDir cache;
    cache.Write("garbage", Text("not a resource file"));
    EXPECT_THAT(CodeParser::ParserCodeFile("garbage"), HasSubstr("bad magic number"));
    EXPECT_THAT(CodeParser::ParserCodeFile("missing"), HasSubstr("missing"));
    EXPECT_THAT(CodeParser::ParserCodeFile("../garbage"), HasSubstr("not a plain file name"));
    EXPECT_THAT(cache.Names(), ElementsAre("garbage")) << "a missing package is not created";
}

}  // namespace
}  // namespace cs::test

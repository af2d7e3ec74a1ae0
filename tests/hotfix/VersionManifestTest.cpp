/*
 * Checks the text form of the hotfix manifest in both directions: comma-separated lines parsed
 * into ordered entries, and entries formatted back into lines. Parsing reports trouble through
 * Error() and keeps what came before the bad line, while Add, AddDontUpdate and Format throw.
 * Entries live in an ordered list and are also found by name, so several tests compare Find with
 * Entries() to show that the two agree. The formatting tests rest on one rule: whatever Add
 * accepts and Format writes must come back unchanged from Parse, apart from otherInfo, which is
 * not written.
 */
#include "hotfix/VersionManifest.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace cs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// name, md5, kind, version, size of every entry.
std::vector<std::tuple<std::string, std::string, int32_t, int32_t, int64_t>> Rows(const VersionManifest& m) {
    // Copies the entries into tuples so that two manifests compare by value; the entries
    // themselves are held by pointer, and those differ between manifests. otherInfo is left out
    // because it does not survive a round trip.
    std::vector<std::tuple<std::string, std::string, int32_t, int32_t, int64_t>> rows;
    for (const auto& e : m.Entries())
        rows.emplace_back(e->fileName, e->fileMD5, e->type, e->version, e->size);
    return rows;
}

TEST(VersionManifestParse, LinesEntriesAndControlLine) {
    // One text covers the tolerated variations: a leading byte-order mark, CRLF and LF endings,
    // padding around fields, a blank line, surplus fields, a plus sign, a size beyond 32 bits and
    // a last line without a newline. The mark is a separate literal because the "c" of "control"
    // is a hex digit and would be taken into the \xBF escape.
    const std::string text =
        "\xEF\xBB\xBF"
        "control,0,99,1,0,login,start\r\n"
        "  lobbycode,820cf576be726eb7d475f17abfc2b41,0,3,631  \r"
        "\n"
        "\t\n"
        "resconf,c47937ba27a7399d9f4da3a5f2b476d,1, 2 ,549,ignored,too\n"
        "12_game,abc,10,-1,+5000000000";
    const VersionManifest m = VersionManifest::Parse(text);
    EXPECT_EQ(m.Error(), "");
    EXPECT_THAT(Rows(m),
                ElementsAre(std::make_tuple("control", "0", 99, 1, 0),
                            std::make_tuple("lobbycode", "820cf576be726eb7d475f17abfc2b41", 0, 3, 631),
                            std::make_tuple("resconf", "c47937ba27a7399d9f4da3a5f2b476d", 1, 2, 549),
                            std::make_tuple("12_game", "abc", 10, -1, 5000000000)));
    EXPECT_THAT(m.DontUpdateList(), ElementsAre("login", "start")) << "only the control line carries names";
    for (const auto& e : m.Entries()) EXPECT_EQ(e->otherInfo, "");
    // ASSERT rather than EXPECT, as the next line dereferences the result.
    ASSERT_NE(m.Find("resconf"), nullptr);
    EXPECT_EQ(m.Find("resconf")->version, 2);
    EXPECT_EQ(m.Find("missing"), nullptr);
}

// A bad line ends the parse there; the entries before it stay.
TEST(VersionManifestParse, FirstBadLineEndsTheParse) {
    // Each line is paired with a part of the error it must give. 2147483648 is one above the
    // largest int32. The repeated "a" has a different md5, so the name alone decides.
    // "Settings.DB-journal" shows that reserved names match in any letter case, and "control.log"
    // that kind 99 does not exempt a line from the name check.
    const std::pair<const char*, const char*> cases[] = {
        {"b,md5,7,1", "4 fields"},
        {"b,md5,seven,1,10", "kind \"seven\""},
        {"b,md5,7,1.5,10", "version \"1.5\""},
        {"b,md5,7,2147483648,10", "version \"2147483648\""},
        {"b,md5,7,1,", "size \"\""},
        {"a,other,7,1,10", "\"a\" is already present"},
        {"../evil,md5,7,1,10", "not a plain file name"},
        {"sub/file,md5,7,1,10", "not a plain file name"},
        {"sub\\file,md5,7,1,10", "not a plain file name"},
        {"b,md5,7,1,-1", "size -1 is negative"},
        // The client's own files in the data folder.
        {"settings.db,md5,7,1,10", "reserved"},
        {"settings.db-wal,md5,7,1,10", "reserved"},
        {"settings.db-shm,md5,7,1,10", "reserved"},
        {"Settings.DB-journal,md5,7,1,10", "reserved"},
        {"version_info,md5,7,1,10", "reserved"},
        {"version_info.sig,md5,7,1,10", "reserved"},
        {"bundle-cache,md5,7,1,10", "reserved"},
        {"client.log,md5,7,1,10", "reserved"},
        {"HotFixProject.dll,md5,7,1,10", "reserved"},
        {"lobby.tmp-4242-7,md5,7,1,10", "reserved"},
        {"control.log,0,99,1,0", "reserved"},
    };
    for (const auto& [badLine, why] : cases) {
        // The bad line sits between two good ones: "a" must stay, and "c" must not appear although
        // its line is valid.
        const VersionManifest m =
            VersionManifest::Parse(std::string("a,md5,7,1,10\n") + badLine + "\nc,md5,7,1,10\n");
        EXPECT_THAT(m.Error(), HasSubstr("line 2")) << badLine;
        EXPECT_THAT(m.Error(), HasSubstr(why)) << badLine;
        ASSERT_EQ(m.Entries().size(), 1u) << badLine;
        EXPECT_EQ(m.Entries()[0]->fileName, "a");
    }
}

// A large manifest parses whole, every name is found, and a repeated name is
// still caught wherever it appears: near the start, among the others, at the end.
TEST(VersionManifestParse, HundredThousandEntriesParseAndRepeatsAreStillFound) {
    constexpr int kEntries = 100000;
    std::string text = "control,0,99,0,0\n";
    // The size equals the number in the name, so a lookup that returned the wrong entry would
    // show. The version runs from 1 to 9.
    for (int i = 0; i < kEntries; ++i) text += fmt::format("file{},{:032x},7,{},{}\n", i, i, i % 9 + 1, i);
    const VersionManifest m = VersionManifest::Parse(text);
    ASSERT_EQ(m.Error(), "");
    ASSERT_EQ(m.Entries().size(), kEntries + 1u);
    for (int i : {0, 1, 4999, 50000, kEntries - 1}) {
        const auto entry = m.Find(fmt::format("file{}", i));
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->size, i);
        // The control line takes index 0, so file4999 is entry 5000. This compares pointers: Find
        // must return the very object in the list, not an equal copy.
        EXPECT_EQ(entry, m.Entries()[static_cast<size_t>(i) + 1]) << "the index points at the ordered entry";
    }
    EXPECT_EQ(m.Find("file100000"), nullptr);

    // The repeated name, and the number of lines before it.
    const std::pair<const char*, size_t> repeats[] = {
        {"control", 2}, {"file0", 2}, {"file54321", 60001}, {"file99999", kEntries + 1}};
    for (const auto& [name, entriesBefore] : repeats) {
        std::string repeated = text;
        size_t at = 0;
        // Each step moves to just after the next newline, so the loop ends at the start of the
        // line that follows entriesBefore lines. After the last line that is the end of the text,
        // and the insert appends.
        for (size_t line = 0; line < entriesBefore; ++line) at = repeated.find('\n', at) + 1;
        repeated.insert(at, fmt::format("{},0,7,1,1\n", name));
        const VersionManifest bad = VersionManifest::Parse(repeated);
        EXPECT_THAT(bad.Error(), HasSubstr(fmt::format("\"{}\" is already present", name))) << name;
        EXPECT_EQ(bad.Entries().size(), entriesBefore) << name;
    }
}

// Add keeps the index as Parse does: a name added once is found, twice refused.
TEST(VersionManifestFormat, AddedEntriesAreFoundAndRepeatsRefused) {
    // Starting from a parsed manifest lets the repeats below cover both sources: "a" was indexed
    // by Parse, "b" by Add.
    VersionManifest m = VersionManifest::Parse("a,md5,7,1,10\n");
    m.Add(std::make_shared<FileMD5Obj>("b", "md5", 7, 1, 20, ""));
    ASSERT_NE(m.Find("b"), nullptr);
    EXPECT_EQ(m.Find("b")->size, 20);
    EXPECT_THROW(m.Add(std::make_shared<FileMD5Obj>("a", "md5", 7, 1, 30, "")), std::invalid_argument);
    EXPECT_THROW(m.Add(std::make_shared<FileMD5Obj>("b", "md5", 7, 1, 30, "")), std::invalid_argument);
    EXPECT_EQ(m.Entries().size(), 2u);
    EXPECT_EQ(m.Find("b")->size, 20) << "a refused entry replaces nothing";
}

TEST(VersionManifestFormat, WritesWhatParseReadsBack) {
    VersionManifest m;
    m.Add(std::make_shared<FileMD5Obj>("control", "0", VersionManifest::kControlType, 0, 0, ""));
    m.AddDontUpdate("login");
    // The last argument is otherInfo, which must not show up in the formatted line. The next entry
    // uses the largest int32 version and a size above 32 bits.
    m.Add(std::make_shared<FileMD5Obj>("lobbycode", "a0c243e4f7999ec53c1155e9538eca9", 0, 7, 352, "ignored"));
    m.Add(std::make_shared<FileMD5Obj>("101_game", "0", 10, 2147483647, 9000000000, ""));
    const std::string text = m.Format();
    EXPECT_EQ(text,
              "control,0,99,0,0,login\n"
              "lobbycode,a0c243e4f7999ec53c1155e9538eca9,0,7,352\n"
              "101_game,0,10,2147483647,9000000000\n");
    const VersionManifest back = VersionManifest::Parse(text);
    EXPECT_EQ(back.Error(), "");
    EXPECT_EQ(Rows(back), Rows(m));
    EXPECT_EQ(back.DontUpdateList(), m.DontUpdateList());
}

// Parse skips one byte-order mark at the start of the text; a first name that begins with
// one (read after an empty line, or added) must come back with it.
TEST(VersionManifestFormat, FirstNameStartingWithAByteOrderMarkReadsBack) {
    const std::string bom = "\xEF\xBB\xBF";
    // The empty first line means the mark no longer opens the text, so Parse keeps it as part of
    // the name. If Format wrote that name at the very start, the next Parse would drop the mark
    // and return "a".
    const VersionManifest read = VersionManifest::Parse("\n" + bom + "a,0,7,1,0\nb,0,7,1,0\n");
    ASSERT_EQ(read.Error(), "");
    ASSERT_EQ(read.Entries().size(), 2u);
    EXPECT_EQ(read.Entries()[0]->fileName, bom + "a");
    const VersionManifest back = VersionManifest::Parse(read.Format());
    EXPECT_EQ(back.Error(), "");
    EXPECT_EQ(Rows(back), Rows(read));
    EXPECT_EQ(VersionManifest::Parse(bom + "x,0,7,1,0\n").Format(), "x,0,7,1,0\n")
        << "a mark before a plain first name is not written";
}

TEST(VersionManifestFormat, RefusesFieldsThatWouldNotReadBack) {
    // These would be changed or refused on reading: "a,b" would split into two fields, " a" would
    // lose its space and "a\n" would break the line. A new manifest for each name rules out a
    // refusal for repetition.
    for (const char* name : {"a,b", "a/b", "..", " a", "a\n", "", "settings.db", "version_info", "x.dll"}) {
        VersionManifest m;
        EXPECT_THROW(m.Add(std::make_shared<FileMD5Obj>(name, "0", 7, 1, 0, "")), std::invalid_argument)
            << name;
    }
    VersionManifest m;
    EXPECT_THROW(m.Add(std::make_shared<FileMD5Obj>("a", "x,y", 7, 1, 0, "")), std::invalid_argument);
    EXPECT_THROW(m.Add(std::make_shared<FileMD5Obj>("a", "0", 7, 1, -1, "")), std::invalid_argument);
    // A valid entry must be accepted first, so that the refusal of the same entry on the next line
    // can only come from the repeated name.
    m.Add(std::make_shared<FileMD5Obj>("a", "0", 7, 1, 0, ""));
    EXPECT_THROW(m.Add(std::make_shared<FileMD5Obj>("a", "0", 7, 1, 0, "")), std::invalid_argument);
    EXPECT_THROW(m.AddDontUpdate("x,y"), std::invalid_argument);
    // Accepted without a control entry, since one may still be added; the check comes when Format
    // needs a line to carry the names.
    m.AddDontUpdate("x");
    EXPECT_THROW(m.Format(), std::logic_error) << "names without a control line would be lost";
}

}  // namespace
}  // namespace cs::test

/*
 * Checks the three layers of ResParser: tables as text, items as a resource file, and resource
 * files in the cache folder. A table is a map of rows keyed by a numeric id and turns into
 * tab-separated lines; WriteItems stores such a table and plain values as named resource entries,
 * and ReadItems reverses that. Pack writes those items to a named file, from which SearchResource
 * fetches one by name. Refusals are tested along with the message that explains them.
 */
#include "resources/ResParser.h"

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

// Builds one table row: column numbers written as text are the keys, and the cells are text as
// well.
Value Row(std::initializer_list<std::pair<const char*, const char*>> cells) {
    Map row;
    for (const auto& [column, text] : cells) row.emplace(column, text);
    return Value::MakeMap(std::move(row));
}

// Rows come out in numeric order, -7, 2, 10, where sorting the ids as text would put 10 before 2.
// Column 0 holds the row id. Tabs, line breaks and backslashes inside a cell are escaped, since
// raw ones would read as the end of a cell or row.
TEST(ResParserTable, TextFormRoundTripsAnyCellText) {
    Map rows;
    rows.emplace("2", Row({{"0", "2"}, {"1", "tab\there"}, {"3", "after a gap"}}));
    rows.emplace("-7", Row({{"1", "line\nbreak\r\nand \\t literally"}}));  // TID filled in from the key
    rows.emplace("10", Row({{"0", "10"}}));
    std::string error;
    const auto text = ResParser::TableText(Value::MakeMap(rows), &error);
    ASSERT_TRUE(text) << error;
    EXPECT_EQ(*text,
              "cardsalon-table\t1\n"
              "-7\tline\\nbreak\\r\\nand \\\\t literally\n"
              "2\ttab\\there\t\tafter a gap\n"
              "10\n");
    const auto back = ResParser::TableFromText(*text, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->Get("-7").Get("0").AsString(), "-7");
    EXPECT_EQ(back->Get("-7").Get("1").AsString(), "line\nbreak\r\nand \\t literally");
    EXPECT_EQ(back->Get("2").Get("1").AsString(), "tab\there");
    EXPECT_EQ(back->Get("2").Get("2").AsString(), "") << "a gap reads back as an empty cell";
    EXPECT_EQ(back->Get("2").Get("3").AsString(), "after a gap");
    // A row ends at its last cell: row 10 reads back with column 0 alone and is not padded to the
    // width of the other rows.
    EXPECT_EQ(back->Get("10").AsMap().size(), 1u);
}

TEST(ResParserTable, MalformedTablesAreRefused) {
    // Each text breaks one rule: escapes must be known, the last line must be closed, ids must be
    // unique integers, and the header must carry version 1. An empty line counts as a row with an
    // empty id and is refused, not skipped.
    const std::pair<std::string, const char*> texts[] = {
        {"cardsalon-table\t1\n1\tbad \\x escape\n", "bad escape"},
        {"cardsalon-table\t1\n1\tend\\", "no line end"},
        {"cardsalon-table\t1\n1\ta\n1\tb\n", "TID 1 is already present"},
        {"cardsalon-table\t1\none\ta\n", "TID \"one\""},
        {"cardsalon-table\t1\n\n", "TID \"\""},
        {"cardsalon-table\t2\n", "not a table"},
    };
    for (const auto& [text, why] : texts) {
        std::string error;
        EXPECT_FALSE(ResParser::TableFromText(text, &error)) << text;
        EXPECT_THAT(error, HasSubstr(why)) << text;
    }
    // The writing direction has its own checks. "01" is refused although it reads as a number, so
    // one row cannot go under two spellings of its id. A cell in column 0 must agree with the
    // row's key, and a number such as 1.5 is not converted to text.
    const std::pair<Value, const char*> tables[] = {
        {Value::MakeMap({{"x", Row({})}}), "row id \"x\""},
        {Value::MakeMap({{"01", Row({})}}), "row id \"01\""},
        {Value::MakeMap({{"1", Value("flat")}}), "not a map"},
        {Value::MakeMap({{"1", Row({{"0", "2"}})}}), "row 1 has TID \"2\""},
        {Value::MakeMap({{"1", Row({{"4096", "far"}})}}), "column \"4096\""},
        {Value::MakeMap({{"1", Value::MakeMap({{"1", Value(1.5)}})}}), "is not text"},
    };
    for (const auto& [table, why] : tables) {
        std::string error;
        EXPECT_FALSE(ResParser::TableText(table, &error)) << why;
        EXPECT_THAT(error, HasSubstr(why));
    }
}

// The stored names carry a leading "_", which reading takes off again. The kind follows the value:
// -5 is stored as Int32, while 1 << 40 does not fit in 32 bits and becomes Int64.
TEST(ResParserItems, ValuesRoundTripThroughAResourceFile) {
    Map items;
    items.emplace("text", Value("配置"));
    // Begins with the word that opens a table's header line, but the rest of the line differs, so
    // it has to come back as plain text.
    items.emplace("plain", Value("cardsalon-table is only a table on a line of its own"));
    items.emplace("bytes", Value(Bytes{0, 255, 16}));
    items.emplace("nothing", Value());
    items.emplace("flag", Value(true));
    items.emplace("small", Value(-5));
    items.emplace("large", Value(int64_t{1} << 40));
    items.emplace("ratio", Value(0.25));
    items.emplace("buff", Value::MakeMap({{"1001", Row({{"0", "1001"}, {"1", "沉默"}})}}));
    std::string error;
    const auto file = ResParser::WriteItems(items, &error);
    ASSERT_TRUE(file) << error;
    const auto entries = ResourceReader::Read(*file, &error);
    ASSERT_TRUE(entries) << error;
    std::vector<std::string> names;
    for (const auto& entry : *entries) names.push_back(entry.name);
    EXPECT_THAT(names, ElementsAre("_buff", "_bytes", "_flag", "_large", "_nothing", "_plain", "_ratio",
                                   "_small", "_text"));
    // The indexes follow the sorted names listed above: 3 is "_large" and 7 is "_small".
    EXPECT_EQ((*entries)[3].kind, ResourceEntry::Kind::Int64);
    EXPECT_EQ((*entries)[7].kind, ResourceEntry::Kind::Int32);

    const auto back = ResParser::ReadItems(*file, &error);
    ASSERT_TRUE(back) << error;
    Map read(back->begin(), back->end());
    for (const auto& [name, value] : items) {
        // The table is checked separately below, through one of its cells.
        if (name == "buff") continue;
        if (value.IsBytes()) {
            EXPECT_EQ(read.at(name).AsBytes(), value.AsBytes());  // bytes compare by identity
        } else {
            EXPECT_EQ(read.at(name), value) << name;
        }
    }
    EXPECT_EQ(read.at("buff").Get("1001").Get("1").AsString(), "沉默");

    // A list has no stored form, and a map is accepted only as a table, which {"x": 1} is not. The
    // message must name the item at fault.
    for (const Value& refused : {Value::MakeList({}), Value::MakeMap({{"x", Value(1)}})}) {
        EXPECT_FALSE(ResParser::WriteItems({{"bad", refused}}, &error));
        EXPECT_THAT(error, HasSubstr("\"bad\""));
    }
}

// Reading drops the first character whatever it is, so "_buff" and "xbuff" both become "buff". The
// file is refused instead of one entry silently winning.
TEST(ResParserItems, TwoEntriesForOneItemAreRefused) {
    ResourceWriter writer;
    writer.AddString("_buff", "a");
    writer.AddString("xbuff", "b");
    std::string error;
    EXPECT_FALSE(ResParser::ReadItems(writer.Generate(), &error));
    EXPECT_THAT(error, HasSubstr("two entries name the item \"buff\""));
}

// The steps build on each other: the file packed first is kept by the call without overwrite and
// then replaced by the next one. A missing item and a missing file both give nil, so a caller
// cannot tell them apart by the result.
TEST(ResParserFile, PackThenSearchResource) {
    CacheDir cache;
    EXPECT_TRUE(ResParser::Pack({{"ipconfig", Value("v1")}, {"buff", Value(3)}}, "resconf", true));
    EXPECT_EQ(ResParser::SearchResource("ipconfig", "resconf"), Value("v1"));
    EXPECT_EQ(ResParser::SearchResource("buff", "resconf"), Value(3));
    EXPECT_TRUE(ResParser::SearchResource("skill", "resconf").IsNil());
    EXPECT_TRUE(ResParser::SearchResource("ipconfig", "missing").IsNil());

    EXPECT_FALSE(ResParser::Pack({{"ipconfig", Value("v2")}}, "resconf", false)) << "kept without overwrite";
    EXPECT_EQ(ResParser::SearchResource("ipconfig", "resconf"), Value("v1"));
    EXPECT_TRUE(ResParser::Pack({{"ipconfig", Value("v2")}}, "resconf", true));
    EXPECT_EQ(ResParser::SearchResource("ipconfig", "resconf"), Value("v2"));
    // Packing does not merge: "buff" was in the first file only and is gone after the second.
    EXPECT_TRUE(ResParser::SearchResource("buff", "resconf").IsNil()) << "the whole file was replaced";

    EXPECT_FALSE(ResParser::Pack({{"a", Value("x")}}, "../resconf", true));
    EXPECT_FALSE(ResParser::Pack({{"a", Value::MakeList({})}}, "other", true));
    // The two refused calls must leave nothing behind: neither a file "other" nor a second entry
    // from the path with "..".
    EXPECT_THAT(cache.Names(), ElementsAre("resconf"));
}

}  // namespace
}  // namespace cs::test

/*
 * Feeds short texts to the CSV parser and compares the rows, or the error message with its line
 * number. One table covers accepted input and the other malformed input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/l10n/CsvReader.h"

namespace cs::test {

TEST(CsvReaderTest, ReadsRecords) {
    struct Case {
        const char* name;
        std::string_view text;
        CsvReader::Rows rows;
    };
    // Line breaks inside quotes are kept byte for byte, CRLF included, while those outside end a
    // record. An empty line gives no row, but a line holding just a quoted empty field gives a row
    // with one empty field.
    const Case cases[] = {
        {"BOM and CRLF", "\xEF\xBB\xBFkey,en\r\na,b\r\n", {{"key", "en"}, {"a", "b"}}},
        {"quotes hold commas, quotes and line breaks", "k,\"x, \"\"y\"\"\r\nz\"\n", {{"k", "x, \"y\"\r\nz"}}},
        {"empty fields, no final line break", "a,,c", {{"a", "", "c"}}},
        {"empty lines are skipped", "a\n\n\r\nb\n", {{"a"}, {"b"}}},
        {"a quoted empty field is a record", "\"\"\n", {{""}}},
        {"a quote inside an unquoted field stays", "5\" screen,x", {{"5\" screen", "x"}}},
        {"UTF-8 passes through", "键,\"中文，逗号\"", {{"键", "中文，逗号"}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        CsvReader::Rows rows;
        std::string error;
        ASSERT_TRUE(CsvReader::Parse(c.text, rows, error)) << c.name << ": " << error;
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST(CsvReaderTest, RejectsMalformedText) {
    struct Case {
        std::string_view text;
        const char* error;
    };
    const Case cases[] = {
        {"a\n\"b,\nc", "line 2: a quoted field is not closed"},
        {"\"ab\"c,d", "line 1: text after the closing quote of a field"},
        {"a\nb\xC3\x28", "line 2: invalid UTF-8"},
        {"\xC0\xAF", "line 1: invalid UTF-8"},      // overlong "/"
        {"\xED\xA0\x80", "line 1: invalid UTF-8"},  // a surrogate
        {"\xE4\xB8", "line 1: invalid UTF-8"},      // cut short
    };
    for (const Case& c : cases) {
        // The output starts with a marker row, which must survive: a failed parse leaves the
        // caller's rows as they were, without a partial result.
        CsvReader::Rows rows{{"untouched"}};
        std::string error;
        EXPECT_FALSE(CsvReader::Parse(c.text, rows, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(rows, (CsvReader::Rows{{"untouched"}}));
    }
}

}  // namespace cs::test

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cs {

// Reads comma-separated values as RFC 4180 describes: records end with CRLF
// or LF; a field in double quotes may hold commas, line breaks and doubled
// quotes (""). A leading UTF-8 byte order mark is skipped and the text must
// be valid UTF-8. Lenient where it is harmless: a quote inside an unquoted
// field is kept as it is, and empty lines are skipped. Text after a closing
// quote, an unclosed quote and invalid UTF-8 are errors.
class CsvReader {
public:
    using Rows = std::vector<std::vector<std::string>>;

    // Fills `rows`, or returns false with an error text naming the line.
    static bool Parse(std::string_view text, Rows& rows, std::string& error);
};

}  // namespace cs

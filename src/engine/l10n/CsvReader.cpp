/*
 * Turns CSV text into rows in two passes: the first checks that all of it is valid UTF-8, the
 * second splits it with a small state machine. The second can go byte by byte because in valid
 * UTF-8 a comma, quote or line break byte is never part of a longer sequence. The caller's rows
 * are replaced only at the very end, so a failed parse leaves them as they were.
 */
#include "engine/l10n/CsvReader.h"

#include <fmt/format.h>

#include <cstdint>

namespace cs {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The length of the UTF-8 sequence at `i`, or 0 when it is not a valid one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t cp;
    // C0 and C1 could only begin overlong two-byte forms. Leaving them out here is why the
    // overlong test below covers just lengths 3 and 4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text fails here, before its missing bytes would be
    // read.
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return length;
}

}  // namespace

bool CsvReader::Parse(std::string_view text, Rows& rows, std::string& error) {
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            error = fmt::format("line {}: invalid UTF-8", line);
            return false;
        }
        if (text[i] == '\n') ++line;
        i += n;
    }

    Rows out;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;      // this field began with a quote
    bool inQuotes = false;    // inside the quotes of a quoted field
    bool afterQuote = false;  // the closing quote has been read
    line = 1;
    int quoteLine = 0;  // where the open quoted field began
    auto endField = [&] {
        record.push_back(std::move(field));
        field.clear();
        quoted = inQuotes = afterQuote = false;
    };
    auto endRecord = [&] {
        // Must be worked out before endField resets the flags. A line holding only "" has quoted
        // set, so it is kept as a record with one empty field.
        const bool blank = record.empty() && field.empty() && !quoted;
        endField();
        if (!blank) out.push_back(std::move(record));
        record.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            // A doubled quote stands for one: "a""b" reads as a"b. The second quote is skipped so
            // that it does not close the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
                afterQuote = true;
            } else {
                // Line breaks inside quotes count too, or later errors would name too low a line.
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == ',') {
            endField();
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            // CRLF is taken as one break. A CR without LF does not get here and is treated like
            // other text.
            if (c == '\r') ++i;
            endRecord();
            ++line;
        } else if (afterQuote) {
            error = fmt::format("line {}: text after the closing quote of a field", line);
            return false;
        } else if (c == '"' && field.empty() && !quoted) {
            quoted = inQuotes = true;
            quoteLine = line;
        } else {
            field += c;
        }
    }
    if (inQuotes) {
        error = fmt::format("line {}: a quoted field is not closed", quoteLine);
        return false;
    }
    // Ends a last record that has no line break. After a final line break all three are empty and
    // no extra record appears; "a," still gives two fields.
    if (!field.empty() || quoted || !record.empty()) endRecord();
    rows = std::move(out);
    return true;
}

}  // namespace cs

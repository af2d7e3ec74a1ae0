#include "diagnostics/LogSearch.h"

#include <string.h>

#include <array>

namespace cs {

void FoldCaseAppend(std::string& out, std::string_view text) {
    const size_t start = out.size();
    out.append(text);
    char* p = out.data() + start;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') p[i] = static_cast<char>(c + 32);
            continue;
        }
        if (i + 1 >= n) break;
        const auto d = static_cast<unsigned char>(p[i + 1]);
        if (c == 0xC3 && d >= 0x80 && d <= 0x9E && d != 0x97) {
            p[i + 1] = static_cast<char>(d + 0x20);  // À..Þ -> à..þ
        } else if (c == 0xCE && d >= 0x91 && d <= 0x9F) {
            p[i + 1] = static_cast<char>(d + 0x20);  // Α..Ο -> α..ο
        } else if (c == 0xCE && d >= 0xA0 && d <= 0xA9 && d != 0xA2) {
            p[i] = static_cast<char>(0xCF);  // Π..Ω -> π..ω
            p[i + 1] = static_cast<char>(d - 0x20);
        } else if (c == 0xD0 && d >= 0x90 && d <= 0x9F) {
            p[i + 1] = static_cast<char>(d + 0x20);  // А..П -> а..п
        } else if (c == 0xD0 && d >= 0xA0 && d <= 0xAF) {
            p[i] = static_cast<char>(0xD1);  // Р..Я -> р..я
            p[i + 1] = static_cast<char>(d - 0x20);
        }
        if (c >= 0xC0) ++i;  // the second byte of a two-byte character is done
    }
}

namespace {
// How common a byte is in log text, higher for commoner (spaces, lower-case letters by their
// frequency in English, digits and the punctuation of addresses and paths); bytes of other
// characters count as uncommon.
int Commonness(unsigned char c) {
    static const auto table = [] {
        std::array<int, 256> t{};
        const char* order = " etaoinsrhldcumfpgwybvkxjqz";  // commonest first
        for (int i = 0; order[i]; ++i) t[static_cast<unsigned char>(order[i])] = 100 - i;
        for (const char d : std::string_view("0123456789")) t[static_cast<unsigned char>(d)] = 80;
        for (const char p : std::string_view(":/._-=,")) t[static_cast<unsigned char>(p)] = 78;
        for (int b = 0x80; b < 0x100; ++b) t[static_cast<size_t>(b)] = b >= 0xE0 ? 76 : 60;
        return t;
    }();
    return table[c];
}
}  // namespace

// A scan for the query's least common byte (memchr), each hit checked with one comparison: the
// way std::string::find works, with a better first byte, and over one block per page.
size_t LogSearchPage::Find(std::string_view query, size_t from) const {
    const size_t n = query.size();
    if (n == 0 || from >= folded.size() || folded.size() - from < n) return std::string_view::npos;
    size_t anchor = 0;
    for (size_t i = 1; i < n; ++i)
        if (Commonness(static_cast<unsigned char>(query[i])) <
            Commonness(static_cast<unsigned char>(query[anchor])))
            anchor = i;
    const char key = query[anchor];
    const char* data = folded.data();
    const char* p = data + from + anchor;
    const char* const last = data + folded.size() - (n - anchor);  // the last place the anchor can be
    while (p <= last) {
        p = static_cast<const char*>(memchr(p, key, static_cast<size_t>(last - p) + 1));
        if (!p) return std::string_view::npos;
        if (memcmp(p - anchor, query.data(), n) == 0) return static_cast<size_t>(p - anchor - data);
        ++p;
    }
    return std::string_view::npos;
}

std::string FoldCase(std::string_view text) {
    std::string out;
    FoldCaseAppend(out, text);
    return out;
}

}  // namespace cs

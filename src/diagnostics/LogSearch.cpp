#include "diagnostics/LogSearch.h"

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

std::string FoldCase(std::string_view text) {
    std::string out;
    FoldCaseAppend(out, text);
    return out;
}

}  // namespace cs

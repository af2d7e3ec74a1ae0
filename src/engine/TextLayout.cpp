#include "engine/TextLayout.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace cs {

namespace {
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool IsSpace(uint32_t c) {
    return c == ' ' || c == '\t';
}

// Closing punctuation (no line starts with it) and opening punctuation (no line ends with it).
constexpr std::u32string_view kClosing = U"、。，．：；！？）］｝〉》」』】〕’”…ー々ゝゞヽヾ,.!?:;)]}";
constexpr std::u32string_view kOpening = U"（［｛〈《「『【〔‘“([{";

bool ClosesPhrase(uint32_t c) {
    return kClosing.find(static_cast<char32_t>(c)) != std::u32string_view::npos;
}

bool OpensPhrase(uint32_t c) {
    return kOpening.find(static_cast<char32_t>(c)) != std::u32string_view::npos;
}

// A line may end between `before` and `after` (neither a space) when either is CJK.
bool BreaksBetween(uint32_t before, uint32_t after) {
    if (!TextLayout::IsCjk(before) && !TextLayout::IsCjk(after)) return false;
    return !ClosesPhrase(after) && !OpensPhrase(before);
}

// The characters of one paragraph: byte offsets of their starts (and the end), code points
// and advances (an estimate of the width, corrected by measuring).
struct Chars {
    std::vector<size_t> at;
    std::vector<uint32_t> code;
    std::vector<int> advance;
};

Chars Split(TTF_Font* font, std::string_view text, size_t begin, size_t end) {
    Chars c;
    for (size_t i = begin; i < end; i += TextLayout::CharLength(text, i)) {
        c.at.push_back(i);
        const uint32_t code = TextLayout::CodePoint(text, i);
        c.code.push_back(code);
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        if (TTF_GlyphMetrics32(font, code, &minx, &maxx, &miny, &maxy, &advance) != 0) advance = 0;
        c.advance.push_back(advance);
    }
    c.at.push_back(end);
    return c;
}

void BreakParagraph(TTF_Font* font, std::string_view text, size_t begin, size_t end, float wrap,
                    std::vector<TextLine>& out) {
    const Chars c = Split(font, text, begin, end);
    const size_t n = c.code.size();
    auto width = [&](size_t from, size_t to) {
        return TextLayout::Width(font, text.substr(c.at[from], c.at[to] - c.at[from]));
    };
    size_t s = 0;  // first character of the line
    while (true) {
        // The most characters from s that fit (at least one): guessed from the advances, then
        // measured, so the rest of a long paragraph is never measured as a whole.
        size_t e = s;
        for (long sum = 0; e < n && static_cast<float>(sum + c.advance[e]) <= wrap; ++e) sum += c.advance[e];
        e = std::clamp(e, s + 1, n);
        while (e > s + 1 && static_cast<float>(width(s, e)) > wrap) --e;
        while (e < n && static_cast<float>(width(s, e + 1)) <= wrap) ++e;
        if (e == n) {
            out.push_back({c.at[s], c.at[n], width(s, n)});
            return;
        }
        // The last place in (s, e] where the line may end.
        size_t lineEnd = e, next = e;
        for (size_t q = e; q > s; --q) {
            const bool spaceAfter = IsSpace(c.code[q]), spaceBefore = IsSpace(c.code[q - 1]);
            if (spaceAfter && !spaceBefore) {
                lineEnd = q;
                next = q;
                while (next < n && IsSpace(c.code[next])) ++next;
                break;
            }
            if (!spaceAfter && !spaceBefore && BreaksBetween(c.code[q - 1], c.code[q])) {
                lineEnd = next = q;
                break;
            }
        }
        out.push_back({c.at[s], c.at[lineEnd], width(s, lineEnd)});
        if (next >= n) return;  // only spaces were left
        s = next;
    }
}
}  // namespace

int TextLines::Width() const {
    int widest = 0;
    for (const TextLine& line : lines) widest = std::max(widest, line.width);
    return widest;
}

int TextLayout::Width(TTF_Font* font, std::string_view text) {
    if (text.empty()) return 0;
    int w = 0, h = 0;
    if (TTF_SizeUTF8(font, std::string(text).c_str(), &w, &h) != 0) return 0;
    return w;
}

size_t TextLayout::CharLength(std::string_view text, size_t i) {
    size_t n = 1;
    while (i + n < text.size() && IsContinuation(text[i + n])) ++n;
    return n;
}

uint32_t TextLayout::CodePoint(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = CharLength(text, i);
    const size_t expected = lead < 0x80                   ? 1
                            : lead >= 0xC2 && lead < 0xE0 ? 2
                            : lead >= 0xE0 && lead < 0xF0 ? 3
                            : lead >= 0xF0 && lead < 0xF5 ? 4
                                                          : 0;
    if (expected == 0 || expected != n) return 0xFFFD;
    if (n == 1) return lead;
    uint32_t code = lead & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    return code;
}

bool TextLayout::IsCjk(uint32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) ||  // radicals, CJK punctuation, kana, ideographs
           (c >= 0xAC00 && c <= 0xD7AF) ||  // Hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
           (c >= 0xFE30 && c <= 0xFE4F) ||  // compatibility forms
           (c >= 0xFF00 && c <= 0xFFEF) ||  // full-width forms
           (c >= 0x20000 && c <= 0x3FFFF);  // supplementary ideographs
}

TextLines TextLayout::Break(TTF_Font* font, std::string_view visible, std::optional<float> wrapWidth) {
    TextLines result;
    result.lineSkip = TTF_FontLineSkip(font);
    size_t start = 0;
    while (true) {
        const size_t newline = visible.find('\n', start);
        size_t end = newline == std::string_view::npos ? visible.size() : newline;
        if (newline != std::string_view::npos && end > start && visible[end - 1] == '\r') --end;
        if (!wrapWidth || end == start) {
            result.lines.push_back({start, end, Width(font, visible.substr(start, end - start))});
        } else {
            BreakParagraph(font, visible, start, end, *wrapWidth, result.lines);
        }
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    return result;
}

}  // namespace cs

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <SDL_ttf.h>

namespace cs {

// One laid-out line: a byte range of the visible text and its width in pixels.
struct TextLine {
    size_t begin = 0;
    size_t end = 0;
    int width = 0;
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// Visible text (markup already stripped) laid out in lines, one font line skip apart.
struct TextLines {
    std::vector<TextLine> lines;
    int lineSkip = 0;

    int Width() const;
    int Height() const { return static_cast<int>(lines.size()) * lineSkip; }
};

// Breaks visible text into lines: at every '\n' (a '\r' before it is not part of the line)
// and, with a wrap width, wherever the next character would make the line wider than that.
// A wrapped line ends before a run of spaces (which starts no line), or between two
// characters either of which is CJK (except before closing and after opening punctuation);
// a word wider than the width on its own is broken between characters. Every line holds at
// least one character, so a character wider than the width stands alone. Widths are what
// TTF_SizeUTF8 gives for the line, so the measurement and the raster agree. Ranges never
// split a UTF-8 sequence.
class TextLayout {
public:
    static TextLines Break(TTF_Font* font, std::string_view visible, std::optional<float> wrapWidth);

    // TTF_SizeUTF8 of a piece of text (0 for an empty one or on failure).
    static int Width(TTF_Font* font, std::string_view text);

    // The byte length of the UTF-8 character starting at `i` (1 for a stray or malformed byte).
    static size_t CharLength(std::string_view text, size_t i);
    // The code point of the character at `i` (U+FFFD for a malformed one).
    static uint32_t CodePoint(std::string_view text, size_t i);
    static bool IsCjk(uint32_t c);
};

}  // namespace cs

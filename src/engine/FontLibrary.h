#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SDL_ttf.h>

#include "engine/Math.h"
#include "engine/TextLayout.h"

namespace cs {

struct TextSize {
    float width = 0;
    float height = 0;
};

// A stretch of rich text drawn in one colour.
struct TextRun {
    std::string text;
    uint8_t r = 255, g = 255, b = 255, a = 255;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Loads TrueType fonts on demand and measures UTF-8 text with them. Works
// without any video driver: only the font files are needed.
class FontLibrary {
public:
    static FontLibrary& Instance();

    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // "default" or "" is WenQuanYi Micro Hei; other names are files in the
    // font directory, with or without extension. Returns nullptr when the
    // font cannot be loaded (missing file, bad name, size <= 0).
    TTF_Font* Get(const std::string& fontName, int size);

    // Width of the widest line, height of all lines, the lines broken as
    // TextLayout::Break does (at '\n', and wrapped at `wrapWidth` when given).
    // With richText, markup tags are stripped first; <size> is not applied, so
    // the whole text is measured at `size`. nullopt when the font is unavailable.
    std::optional<TextSize> Measure(std::string_view utf8, const std::string& fontName, int size,
                                    bool richText, std::optional<float> wrapWidth = std::nullopt) const;
    // The lines of visible (markup-free) text. nullopt when the font is unavailable.
    std::optional<TextLines> Layout(std::string_view visible, const std::string& fontName, int size,
                                    std::optional<float> wrapWidth) const;

    // Visible text of rich-text markup.
    static std::string StripRichText(std::string_view markup);

    // Splits markup into runs of one colour. <b>, <i> and <size> are
    // recognised (and removed) but do not split runs. Unknown, malformed,
    // unclosed or stray closing tags stay in the text as written.
    static std::vector<TextRun> ParseRichText(std::string_view markup, Color base);

private:
    FontLibrary();
    ~FontLibrary();

    TTF_Font* GetLocked(const std::string& fontName, int size) const;
    // Opens the font file at `path` from its memory mapping; nullptr when
    // the file cannot be mapped or is not a font.
    TTF_Font* OpenMapped(const std::string& path, int size) const;

    // A font file mapped read-only: FreeType reads it from memory instead of
    // seeking and reading the file in small pieces. Kept while the library
    // lives, for every font opened from it.
    struct Mapping {
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;
        Mapping(void* data, size_t size) : data(data), size(size) {}
        ~Mapping();
        void* data;
        size_t size;
    };

    bool _ttfReady = false;
    mutable std::mutex _mutex;
    // By path; null for a file that could not be mapped.
    mutable std::map<std::string, std::unique_ptr<Mapping>> _mappings;
    mutable std::map<std::pair<std::string, int>, TTF_Font*> _fonts;
};

}  // namespace cs

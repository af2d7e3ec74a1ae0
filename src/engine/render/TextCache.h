#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Object.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace cs {

class Text;

// A text laid out and rasterised into one texture: its lines (TextLayout::Break at the text's
// wrap width) one font line skip apart, the height the layout measured, each aligned within the
// widest.
struct TextRaster {
    SDL_Texture* texture = nullptr;  // nullptr when nothing shows (empty text, missing font)
    int width = 0;
    int height = 0;
    int lineSkip = 0;
    std::vector<int> lineWidths;
};

// The rasters of texts on one renderer, one per text object. A text is rasterised again only
// when its content, font, size, rich-text flag, colour, horizontal alignment or, for a text
// that wraps, the width of its rectangle changes (its alpha, group alpha and position are
// applied when drawing, and so is a truncation to the rectangle's height). Rasters of
// destroyed texts go at the next Sweep; past the byte budget the least recently drawn go and
// are rasterised again when next drawn.
class TextCache {
public:
    // RGBA bytes of text rasters kept at most (the rasters of one frame are never freed).
    static constexpr size_t kDefaultBudgetBytes = size_t{64} << 20;

    explicit TextCache(SDL_Renderer* renderer, size_t budgetBytes = kDefaultBudgetBytes);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // The raster of what the text shows (rich-text colours resolved, the text's colour at full
    // alpha for the rest). `shown` is the text to draw (an input field may mask its text).
    const TextRaster& Get(const Text& text, const std::string& shown);

    void Sweep();
    void Clear();

    size_t Count() const { return _entries.size(); }
    size_t Bytes() const { return _bytes; }
    // Texts rasterised since the start (a frame in which no text changed adds none).
    size_t Rasterisations() const { return _rasterisations; }

private:
    struct Key {
        std::string text, font;
        int size = 0;
        bool richText = false;
        uint32_t rgb = 0;
        int column = 0;                  // horizontal alignment: 0 left, 1 centre, 2 right
        std::optional<float> wrapWidth;  // the rectangle's width, for a wrapping text only
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Entry {
        Handle<Text> owner;
        Key key;
        TextRaster raster;
        size_t bytes = 0;
        size_t frame = 0;
    };
    using List = std::list<Entry>;

    TextRaster Rasterise(const Key& key) const;
    void Erase(List::iterator it);
    void Evict();

    SDL_Renderer* _renderer;
    size_t _budget;
    List _entries;  // most recently drawn first
    std::unordered_map<const ObjectCell*, List::iterator> _index;
    size_t _bytes = 0;
    size_t _rasterisations = 0;
    size_t _frame = 0;
};

}  // namespace cs

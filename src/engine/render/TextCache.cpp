/*
 * Turns a text's content and style into one RGBA texture and keeps it for as long as neither
 * changes. Get builds a key from the text and either reuses the entry with the same key or has
 * Rasterise parse the text into coloured runs, break it into lines, measure them and paint them
 * into one pixel block. The list, the index of iterators into it and the byte total must change
 * together, so entries are removed through Erase alone. Sweep advances the frame number by which
 * Evict tells what the current frame has used, so it belongs between frames.
 */
#include "engine/render/TextCache.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>

#include <fmt/format.h>

#include "engine/FontLibrary.h"
#include "engine/Log.h"
#include "engine/TextLayout.h"
#include "engine/ui/Text.h"

namespace cs {

namespace {
// Larger rasters are refused (a script may set any text): nothing is drawn, with a warning.
constexpr int kMaxRasterSide = 8192;

// The part of one run that falls on one line; a run crossing a line break gives a piece on each
// side.
struct Piece {
    std::string text;
    SDL_Color color;
};

// The runs cut into the laid-out lines of their visible text (both in order, so one pass).
std::vector<std::vector<Piece>> Lines(const std::vector<TextRun>& runs, const TextLines& laid) {
    std::vector<std::vector<Piece>> lines;
    size_t run = 0, runStart = 0;
    for (const TextLine& line : laid.lines) {
        lines.emplace_back();
        // Skips runs that end at or before this line. With runs of 6 and 5 bytes and a line at 6
        // to 11, the first is passed (0 + 6 <= 6) and runStart becomes 6.
        while (run < runs.size() && runStart + runs[run].text.size() <= line.begin)
            runStart += runs[run++].text.size();
        // Walks on copies of run and runStart, because a run reaching past this line is needed
        // again by the next one.
        for (size_t r = run, start = runStart; r < runs.size() && start < line.end;
             start += runs[r++].text.size()) {
            const TextRun& piece = runs[r];
            // Byte offsets in the joined text. A run of 6 bytes starting at 4, against a line from
            // 6 to 8, gives from 6 and to 8: two bytes from offset 2 of the run.
            const size_t from = std::max(line.begin, start),
                         to = std::min(line.end, start + piece.text.size());
            if (from < to)
                lines.back().push_back(
                    {piece.text.substr(from - start, to - from), {piece.r, piece.g, piece.b, piece.a}});
        }
    }
    return lines;
}

// Copies a rendered run into the RGBA block, its alpha scaled by the run's; where glyphs of
// two runs overlap the stronger ink stays.
void Blit(SDL_Surface* run, uint8_t alpha, std::vector<uint8_t>& block, int blockW, int blockH, int x0,
          int y0) {
    SDL_LockSurface(run);
    for (int y = 0; y < run->h; ++y) {
        const int by = y0 + y;
        if (by < 0 || by >= blockH) continue;
        // The pitch counts bytes and may exceed four per pixel of width, so the row is found in
        // bytes before the cast.
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(run->pixels) +
                                            static_cast<size_t>(run->pitch) * static_cast<size_t>(y));
        for (int x = 0; x < run->w; ++x) {
            const int bx = x0 + x;
            if (bx < 0 || bx >= blockW) continue;
            const Uint32 p = row[x];
            // Alpha is the top byte of ARGB8888; 200 under a run alpha of 128 gives 100.
            const auto a = static_cast<uint8_t>(((p >> 24) & 0xff) * alpha / 255);
            uint8_t* out =
                &block[(static_cast<size_t>(by) * static_cast<size_t>(blockW) + static_cast<size_t>(bx)) * 4];
            // The block starts at zero, so transparent pixels write nothing, and on equal alpha
            // the earlier run stays.
            if (a <= out[3]) continue;
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
            out[3] = a;
        }
    }
    SDL_UnlockSurface(run);
}
}  // namespace

TextCache::TextCache(SDL_Renderer* renderer, size_t budgetBytes)
    : _renderer(renderer), _budget(budgetBytes) {}

TextCache::~TextCache() {
    Clear();
}

// The reference points into the list entry and holds until that entry is erased: by a Get of the
// same text with another key, by eviction, Sweep or Clear. The texture stays the cache's own.
const TextRaster& TextCache::Get(const Text& text, const std::string& shown) {
    const Color c = text.GetColor();
    // The colour goes in without its alpha, so a fade keeps the raster. The alignment modulo 3
    // leaves the column: a value of 4 gives 1, the centre.
    Key key{shown,
            text.GetFont(),
            text.GetFontSize(),
            text.IsRichText(),
            uint32_t{ChannelByte(c.r)} << 16 | uint32_t{ChannelByte(c.g)} << 8 | ChannelByte(c.b),
            static_cast<int>(text.GetAlignment()) % 3,
            text.GetWrapWidth()};
    const ObjectCell* cell = text.Ref().Cell();
    if (auto found = _index.find(cell); found != _index.end()) {
        List::iterator it = found->second;
        if (it->key == key) {
            it->frame = _frame;
            // Splicing relinks the node without moving it, so the iterator in the index stays
            // valid.
            _entries.splice(_entries.begin(), _entries, it);
            return it->raster;
        }
        Erase(it);
    }
    // A text that shows nothing gets an entry too, of 0 bytes, so it is not laid out again on the
    // next call.
    Entry entry{Handle<Text>(&text), key, Rasterise(key), 0, _frame};
    ++_rasterisations;
    entry.bytes = static_cast<size_t>(entry.raster.width) * static_cast<size_t>(entry.raster.height) * 4;
    _bytes += entry.bytes;
    _entries.push_front(std::move(entry));
    _index[cell] = _entries.begin();
    // The new entry carries the current frame, where Evict stops, so the front is still this entry
    // afterwards.
    Evict();
    return _entries.front().raster;
}

TextRaster TextCache::Rasterise(const Key& key) const {
    TextRaster raster;
    TTF_Font* font = FontLibrary::Instance().Get(key.font, key.size);
    if (!font) return raster;
    const Color base{((key.rgb >> 16) & 0xff) / 255.0f, ((key.rgb >> 8) & 0xff) / 255.0f,
                     (key.rgb & 0xff) / 255.0f, 1};
    const std::vector<TextRun> runs =
        key.richText
            ? FontLibrary::ParseRichText(key.text, base)
            : std::vector<TextRun>{{key.text, static_cast<uint8_t>(key.rgb >> 16),
                                    static_cast<uint8_t>(key.rgb >> 8), static_cast<uint8_t>(key.rgb), 255}};
    // Lines are broken on the text without its markup, so their offsets count in this joined
    // string, as Lines expects.
    std::string visible;
    for (const TextRun& run : runs) visible += run.text;
    const std::vector<std::vector<Piece>> lines =
        Lines(runs, TextLayout::Break(font, visible, key.wrapWidth));

    raster.lineSkip = TTF_FontLineSkip(font);
    // Everything is measured before anything is drawn: the widest line sets the texture's width
    // and the space left for aligning the others.
    std::vector<std::vector<int>> advances(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        int width = 0;
        for (const Piece& piece : lines[i]) {
            int w = 0, h = 0;
            if (TTF_SizeUTF8(font, piece.text.c_str(), &w, &h) != 0) w = 0;
            advances[i].push_back(w);
            width += w;
        }
        raster.lineWidths.push_back(width);
        raster.width = std::max(raster.width, width);
    }
    raster.height = static_cast<int>(lines.size()) * raster.lineSkip;
    if (raster.width <= 0 || raster.height <= 0) return raster;
    // Checked before the block is allocated; the zeroed size also makes Get count no bytes for it.
    if (raster.width > kMaxRasterSide || raster.height > kMaxRasterSide) {
        Log::Warning(
            fmt::format("a text of {} x {} pixels is too large to draw", raster.width, raster.height));
        raster.width = raster.height = 0;
        return raster;
    }

    std::vector<uint8_t> block(static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height) * 4, 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        // With 40 pixels to spare, columns 0, 1 and 2 start at 0, 20 and 40.
        int x = (raster.width - raster.lineWidths[i]) * key.column / 2;
        const int y = static_cast<int>(i) * raster.lineSkip;
        for (size_t p = 0; p < lines[i].size(); ++p) {
            const Piece& piece = lines[i][p];
            // Rendered opaque because Blit applies the run's alpha; otherwise it would count
            // twice.
            SDL_Color opaque = piece.color;
            opaque.a = 255;
            if (SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, piece.text.c_str(), opaque)) {
                // Blit reads 32-bit ARGB pixels, so any other format is converted first. The copy
                // is a second surface with its own release.
                SDL_Surface* argb = rendered->format->format == SDL_PIXELFORMAT_ARGB8888
                                        ? rendered
                                        : SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
                if (argb) Blit(argb, piece.color.a, block, raster.width, raster.height, x, y);
                if (argb && argb != rendered) SDL_FreeSurface(argb);
                SDL_FreeSurface(rendered);
            }
            // Moves on by the measured width even if rendering failed, so later pieces keep their
            // places.
            x += advances[i][p];
        }
    }
    raster.texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                       raster.width, raster.height);
    if (raster.texture) {
        SDL_UpdateTexture(raster.texture, nullptr, block.data(), raster.width * 4);
        SDL_SetTextureBlendMode(raster.texture, SDL_BLENDMODE_BLEND);
        // Under a scaled canvas the raster is stretched: smoothly, not in blocks (a copy at its
        // own size is not filtered).
        SDL_SetTextureScaleMode(raster.texture, SDL_ScaleModeLinear);
    }
    return raster;
}

void TextCache::Erase(List::iterator it) {
    if (it->raster.texture) SDL_DestroyTexture(it->raster.texture);
    _bytes -= it->bytes;
    // The index goes before the list node, since its key is read from that node.
    _index.erase(it->owner.Ref().Cell());
    _entries.erase(it);
}

void TextCache::Evict() {
    while (_bytes > _budget && !_entries.empty()) {
        auto last = std::prev(_entries.end());
        // The list is in order of use, so if the last entry was used this frame, those before it
        // were too. One frame may therefore exceed the budget.
        if (last->frame == _frame) break;
        Erase(last);
    }
}

void TextCache::Sweep() {
    for (auto it = _entries.begin(); it != _entries.end();) {
        // Taken first, because Erase invalidates the iterator it is given.
        auto next = std::next(it);
        if (!it->owner) Erase(it);
        it = next;
    }
    ++_frame;
}

void TextCache::Clear() {
    while (!_entries.empty()) Erase(_entries.begin());
}

}  // namespace cs

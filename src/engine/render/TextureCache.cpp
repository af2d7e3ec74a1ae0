/*
 * Gives each picture asset a texture on one renderer and falls back to a shared placeholder where
 * none can be made. Get finds the entry by the asset's object cell, keeps it while the picture
 * pointer is the same and otherwise erases it and uploads anew. Used entries move to the front of
 * the list, Evict frees from the back, and Sweep drops destroyed assets and advances the frame
 * number that protects the current frame's textures.
 */
#include "engine/render/TextureCache.h"

#include <SDL.h>

#include <fmt/format.h>

#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/Picture.h"

namespace cs {

namespace {
// Expects tightly packed rows of w * 4 bytes.
SDL_Texture* MakeTexture(SDL_Renderer* renderer, int w, int h, const void* rgba) {
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!texture) return nullptr;
    SDL_UpdateTexture(texture, nullptr, rgba, w * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return texture;
}
}  // namespace

TextureCache::TextureCache(SDL_Renderer* renderer, size_t budgetBytes)
    : _renderer(renderer), _budget(budgetBytes) {
    const uint8_t white[4] = {255, 255, 255, 255};
    _white = MakeTexture(renderer, 1, 1, white);
    // Four RGBA pixels, row by row: magenta, black, then black, magenta.
    const uint8_t chequer[16] = {255, 0, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 255, 255};
    _placeholder = MakeTexture(renderer, 2, 2, chequer);
}

TextureCache::~TextureCache() {
    Clear();
    // These two are not list entries, so Clear leaves them and they last as long as the cache.
    if (_white) SDL_DestroyTexture(_white);
    if (_placeholder) SDL_DestroyTexture(_placeholder);
}

SDL_Texture* TextureCache::Upload(const Picture& picture) const {
    return MakeTexture(_renderer, picture.Width(), picture.Height(), picture.Pixels().data());
}

SDL_Texture* TextureCache::Get(const PictureAsset& asset) {
    const ObjectCell* key = asset.Ref().Cell();
    const Picture* picture = asset.picture.get();
    if (auto found = _index.find(key); found != _index.end()) {
        List::iterator it = found->second;
        if (it->picture == picture) {
            it->frame = _frame;
            _entries.splice(_entries.begin(), _entries, it);
            return it->texture ? it->texture : _placeholder;
        }
        Erase(it);  // the asset shows another picture now
    }
    // The entry is kept even when no texture comes of it, so a failed picture is not retried or
    // warned about on every draw.
    Entry entry{Handle<PictureAsset>(&asset), picture, nullptr, 0, _frame};
    if (!picture) {
        Log::Warning(fmt::format("picture {} has no decoded image: drawn as a placeholder", asset.GetName()));
    } else if (!(entry.texture = Upload(*picture))) {
        Log::Warning(fmt::format("picture {} ({} x {}) cannot become a texture: {}; drawn as a placeholder",
                                 asset.GetName(), picture->Width(), picture->Height(), SDL_GetError()));
    } else {
        // Only a real texture is counted; Erase makes the same distinction when it subtracts.
        entry.bytes = picture->Pixels().size();
        ++_uploads;
        ++_count;
        _bytes += entry.bytes;
    }
    _entries.push_front(std::move(entry));
    _index[key] = _entries.begin();
    SDL_Texture* texture = _entries.front().texture;
    Evict();
    return texture ? texture : _placeholder;
}

void TextureCache::Erase(List::iterator it) {
    if (it->texture) {
        SDL_DestroyTexture(it->texture);
        --_count;
        _bytes -= it->bytes;
    }
    _index.erase(it->asset.Ref().Cell());
    _entries.erase(it);
}

void TextureCache::Evict() {
    // From the least recently drawn; what this frame drew stays.
    while (_bytes > _budget && !_entries.empty()) {
        auto last = std::prev(_entries.end());
        // An entry of this frame at the back means all before it are of this frame as well, so the
        // loop ends even over budget.
        if (last->frame == _frame) break;
        Erase(last);
    }
}

void TextureCache::Sweep() {
    for (auto it = _entries.begin(); it != _entries.end();) {
        auto next = std::next(it);
        if (!it->asset) Erase(it);
        it = next;
    }
    // From here on, entries not drawn again count as old and may be evicted.
    ++_frame;
}

void TextureCache::Clear() {
    while (!_entries.empty()) Erase(_entries.begin());
}

}  // namespace cs

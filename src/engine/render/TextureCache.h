#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

#include "engine/Object.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace cs {

class Picture;
class PictureAsset;

// The textures of picture assets on one renderer: made once per asset (again only when the
// asset's picture is replaced), freed when the asset is destroyed (a bundle unloaded with its
// objects, Engine::Destroy) at the next Sweep, and bounded: past the byte budget the least
// recently drawn textures are freed and made again when next drawn. An asset without a
// decoded picture (bytes that did not decode) draws the placeholder, with one warning per asset.
class TextureCache {
public:
    // RGBA bytes of picture textures kept at most (the textures of one frame are never freed).
    static constexpr size_t kDefaultBudgetBytes = size_t{256} << 20;

    explicit TextureCache(SDL_Renderer* renderer, size_t budgetBytes = kDefaultBudgetBytes);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The asset's texture, or the placeholder (never nullptr while the renderer works).
    SDL_Texture* Get(const PictureAsset& asset);
    // A 1 x 1 white texture: colour rectangles are it, tinted.
    SDL_Texture* White() const { return _white; }
    // A magenta and black chequer that stands in for a picture that cannot be shown.
    SDL_Texture* Placeholder() const { return _placeholder; }

    // Frees the textures of destroyed assets; starts a new frame for the budget.
    void Sweep();
    // Frees every picture texture (the renderer is about to go).
    void Clear();

    // Picture textures held now, their bytes, and how many were made since the start.
    size_t Count() const { return _count; }
    size_t Bytes() const { return _bytes; }
    size_t Uploads() const { return _uploads; }

private:
    struct Entry {
        Handle<PictureAsset> asset;
        const Picture* picture = nullptr;  // the picture the texture was made from
        SDL_Texture* texture = nullptr;    // nullptr: the placeholder (the asset has no picture)
        size_t bytes = 0;
        size_t frame = 0;  // the frame it was drawn last
    };
    using List = std::list<Entry>;  // most recently drawn first

    SDL_Texture* Upload(const Picture& picture) const;
    void Erase(List::iterator it);
    void Evict();

    SDL_Renderer* _renderer;
    size_t _budget;
    SDL_Texture* _white = nullptr;
    SDL_Texture* _placeholder = nullptr;
    List _entries;
    std::unordered_map<const ObjectCell*, List::iterator> _index;
    size_t _count = 0;
    size_t _bytes = 0;
    size_t _uploads = 0;
    size_t _frame = 0;
};

}  // namespace cs

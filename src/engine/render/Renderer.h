#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <SDL_rect.h>

#include "engine/Math.h"
#include "engine/render/TextCache.h"
#include "engine/render/TextureCache.h"

struct SDL_Texture;

namespace cs {

class Image;
class RenderTarget;
class SceneObject;
class Text;
class Transform;

// Draws the current engine's UI into a render target, as UiRaycaster::DrawList orders it:
// the screen cleared to the main camera's background colour, then every graphic with its
// draw colour (colour, fade alpha, group alpha) tinted by the state colour of the control it
// belongs to, clipped to the rect masks above it. Images draw their picture (nine-sliced when
// the picture has a border), a colour rectangle without one, a placeholder for a picture that
// did not decode; texts draw their lines as the layout measured them (wrapped and truncated as
// they say), aligned in their rectangle; a focused input field shows its selection behind the
// glyphs and a caret at its caret position. Graphics that are fully
// transparent, have no area or lie outside their masks are not drawn. Main thread only.
class Renderer {
public:
    struct Stats {
        size_t images = 0;  // images and texts drawn in the last frame
        size_t texts = 0;
        size_t culled = 0;  // left out: transparent, empty, or masked out
    };

    explicit Renderer(RenderTarget& target);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // One frame. The target first follows the screen size (Device::ScreenWidth/Height).
    void DrawFrame();

    RenderTarget& Target() const { return _target; }
    TextureCache& Textures() const { return *_textures; }
    TextCache& Texts() const { return *_texts; }
    const Stats& LastFrame() const { return _stats; }

private:
    void FollowScreenSize();
    // The screen rectangle the rect masks above leave (nullopt: no mask).
    std::optional<SDL_Rect> MaskClip(const SceneObject& object) const;
    void DrawImage(const Image& image, Color color);
    void DrawText(const Text& text, Color color);
    // Draws `source` of the texture (nullptr: all of it) over the local rectangle of `t`.
    void Blit(SDL_Texture* texture, const SDL_Rect* source, const Transform& t, Rect local) const;

    RenderTarget& _target;
    std::unique_ptr<TextureCache> _textures;
    std::unique_ptr<TextCache> _texts;
    Stats _stats;
    std::optional<SDL_Rect> _clip;  // the masks' rectangle for the graphic being drawn
};

}  // namespace cs

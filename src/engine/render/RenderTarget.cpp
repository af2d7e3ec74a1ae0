/*
 * Owns the SDL objects behind a frame and offers one software renderer to draw with, whether a
 * window or a surface lies under it. Both factories build a target step by step and return nullptr
 * at the first failure, leaving the destructor to release the parts made by then. Finished frames
 * leave through Present or, as pixels, through ReadPixels and SavePng.
 */
#include "engine/render/RenderTarget.h"

#include <SDL.h>
#include <SDL_image.h>

#include <vector>

#include "engine/Picture.h"

namespace cs {

namespace {
// Window surfaces on X11 are 32-bit XRGB; the offscreen surface takes the same format so
// that SDL blends with the same code on both targets.
constexpr Uint32 kSurfaceFormat = SDL_PIXELFORMAT_RGB888;

// Appends SDL's last error text, so call it before another SDL call can replace that text. A null
// error is allowed.
void SetError(std::string* error, const std::string& text) {
    if (error) *error = text + ": " + SDL_GetError();
}
}  // namespace

// Releases in the reverse order of making: the renderer draws into the window or surface, and the
// window needs the video subsystem. Parts that were not made are passed over.
RenderTarget::~RenderTarget() {
    if (_renderer) SDL_DestroyRenderer(_renderer);
    if (_window) {
        SDL_DestroyWindow(_window);
    } else if (_surface) {
        SDL_FreeSurface(_surface);
    }
    if (_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::unique_ptr<RenderTarget> RenderTarget::CreateOffscreen(int w, int h, std::string* error) {
    if (w < 1 || h < 1) {
        if (error) *error = "the target size must be at least 1 x 1";
        return nullptr;
    }
    std::unique_ptr<RenderTarget> target(new RenderTarget);
    target->_surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, kSurfaceFormat);
    if (!target->_surface) {
        SetError(error, "cannot make the offscreen surface");
        return nullptr;
    }
    target->_width = w;
    target->_height = h;
    if (!target->MakeRenderer(error)) return nullptr;
    return target;
}

std::unique_ptr<RenderTarget> RenderTarget::CreateWindow(int w, int h, const std::string& title,
                                                         std::string* error) {
    if (w < 1 || h < 1) {
        if (error) *error = "the window size must be at least 1 x 1";
        return nullptr;
    }
    std::unique_ptr<RenderTarget> target(new RenderTarget);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError(error, "cannot start the video subsystem");
        return nullptr;
    }
    // Set only once the start has succeeded, because SDL counts starts and the destructor must
    // match this one with one quit.
    target->_videoStarted = true;
    // Without a display SDL falls back to drivers that show nothing; those only when asked for.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // With SDL_VIDEODRIVER=dummy the dummy window opens; with the variable unset the same driver
    // is refused, and RenderOutput's Auto mode goes offscreen instead.
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
        if (error) *error = "no display to open a window on (SDL's video driver would be " + driver + ")";
        return nullptr;
    }
    target->_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!target->_window) {
        SetError(error, "cannot open a window");
        return nullptr;
    }
    target->_width = w;
    target->_height = h;
    if (!target->MakeRenderer(error)) return nullptr;
    return target;
}

bool RenderTarget::MakeRenderer(std::string* error) {
    _renderer = _window ? SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE)
                        : SDL_CreateSoftwareRenderer(_surface);
    if (!_renderer) {
        SetError(error, "cannot make the renderer");
        return false;
    }
    // This mode governs fills and lines; textures carry a blend mode of their own.
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    return true;
}

bool RenderTarget::Resize(int w, int h) {
    if (w < 1 || h < 1) return false;
    if (w == _width && h == _height) return true;
    // Only the recorded size changes for a window; the window itself is not resized from here.
    if (_window) {
        // The software renderer picks up the new window surface by itself.
        _width = w;
        _height = h;
        return true;
    }
    // The new surface and renderer are both made before the old ones are given up, so a false
    // return leaves the target usable at its old size.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, kSurfaceFormat);
    if (!surface) return false;
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
        SDL_FreeSurface(surface);
        return false;
    }
    // Textures belong to the renderer: whoever caches them must drop them (Renderer does).
    SDL_DestroyRenderer(_renderer);
    // Freed after its renderer, which still refers to it until destroyed.
    SDL_FreeSurface(_surface);
    _renderer = renderer;
    _surface = surface;
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    _width = w;
    _height = h;
    return true;
}

void RenderTarget::Present() {
    if (_window) SDL_RenderPresent(_renderer);
}

std::shared_ptr<Picture> RenderTarget::ReadPixels() const {
    // Four bytes a pixel and no padding between rows: 100 x 50 pixels take 20000 bytes with a
    // pitch of 400.
    std::vector<uint8_t> rgba(static_cast<size_t>(_width) * static_cast<size_t>(_height) * 4);
    // RGBA32 fixes the order of the bytes in memory on any machine, which is why alpha is found at
    // index 3 of each pixel below.
    if (SDL_RenderReadPixels(_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), _width * 4) != 0)
        return nullptr;
    // The target has no alpha channel of its own: every pixel is opaque.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return Picture::Create(_width, _height, std::move(rgba));
}

bool RenderTarget::SavePng(const std::string& path, std::string* error) const {
    std::shared_ptr<Picture> frame = ReadPixels();
    if (!frame) {
        SetError(error, "cannot read the frame");
        return false;
    }
    // The surface borrows the picture's bytes instead of copying them, so frame must outlive it.
    // Saving just reads them, which is what makes the const_cast acceptable.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(frame->Pixels().data()), frame->Width(),
                                           frame->Height(), 32, frame->Width() * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        SetError(error, "cannot wrap the frame");
        return false;
    }
    const bool saved = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!saved) SetError(error, "cannot write " + path);
    return saved;
}

}  // namespace cs

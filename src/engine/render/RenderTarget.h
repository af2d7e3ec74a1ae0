#pragma once

#include <memory>
#include <string>

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Window;

namespace cs {

class Picture;

// Where a frame is drawn: a window or an offscreen surface, each with SDL's
// software renderer, so the same frame has the same pixels in both (and
// needs no graphics driver). Main thread only.
class RenderTarget {
public:
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // An RGBA surface of w x h pixels. nullptr and an error text when SDL cannot make it.
    static std::unique_ptr<RenderTarget> CreateOffscreen(int w, int h, std::string* error);
    // A shown, resizable window of w x h pixels; initialises SDL's video (the driver SDL picks,
    // e.g. x11). nullptr and an error text when there is no display.
    static std::unique_ptr<RenderTarget> CreateWindow(int w, int h, const std::string& title,
                                                      std::string* error);

    bool IsWindow() const { return _window != nullptr; }
    SDL_Renderer* Renderer() const { return _renderer; }
    int Width() const { return _width; }
    int Height() const { return _height; }
    // A window's surface follows its size (after a resize event); an offscreen target is
    // replaced by one of the new size. Sizes below 1 x 1 are ignored.
    bool Resize(int w, int h);

    // Shows the frame (a window); nothing offscreen.
    void Present();
    // The pixels of the frame drawn last (before Present for a window).
    std::shared_ptr<Picture> ReadPixels() const;
    // ReadPixels as a PNG file; false with an error text on failure.
    bool SavePng(const std::string& path, std::string* error) const;

private:
    RenderTarget() = default;
    bool MakeRenderer(std::string* error);

    SDL_Window* _window = nullptr;
    SDL_Surface* _surface = nullptr;  // the drawing surface: owned offscreen, the window's otherwise
    SDL_Renderer* _renderer = nullptr;
    int _width = 0;
    int _height = 0;
    bool _videoStarted = false;
};

}  // namespace cs

#pragma once

#include <memory>
#include <string>

#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"
#include "engine/render/WindowEvents.h"

namespace cs {

// What the client shows its frames on: a window, or an offscreen target when headless. Each
// frame it takes the window's events (WindowEvents), then draws the current engine's UI and
// shows it. Main thread only.
class RenderOutput {
public:
    enum class Mode { Headless, Window, Auto };

    // Headless: an offscreen target. Window: a window, nullptr with an error text when none
    // opens. Auto: a window when a display is named ($DISPLAY or $WAYLAND_DISPLAY) and one
    // opens, else offscreen. The size is the screen size (Device::ScreenWidth/Height).
    static std::unique_ptr<RenderOutput> Create(Mode mode, const std::string& title, std::string* error);
    // Whether the environment names a display.
    static bool DisplayNamed();

    bool IsWindow() const { return _target->IsWindow(); }
    void Frame();
    // A PNG of the frame drawn last (of a first frame when none was drawn yet).
    bool SaveScreenshot(const std::string& path, std::string* error);

    Renderer& GetRenderer() const { return *_renderer; }

private:
    explicit RenderOutput(std::unique_ptr<RenderTarget> target);
    void TakeWindowEvents();

    std::unique_ptr<RenderTarget> _target;
    std::unique_ptr<Renderer> _renderer;
    WindowEvents _events;
    bool _drawn = false;
};

}  // namespace cs

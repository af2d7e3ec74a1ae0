/*
 * Chooses between a window and an offscreen target, then runs a frame on it as events, drawing and
 * presenting, in that order.
 */
#include "engine/render/RenderOutput.h"

#include <SDL.h>

#include <cstdlib>

#include "engine/Device.h"

namespace cs {

bool RenderOutput::DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as no display.
        if (value && *value) return true;
    }
    return false;
}

// The renderer refers to the target, so the target must be in place before it is made.
RenderOutput::RenderOutput(std::unique_ptr<RenderTarget> target)
    : _target(std::move(target)), _renderer(std::make_unique<Renderer>(*_target)) {}

std::unique_ptr<RenderOutput> RenderOutput::Create(Mode mode, const std::string& title, std::string* error) {
    const int w = Device::ScreenWidth(), h = Device::ScreenHeight();
    std::unique_ptr<RenderTarget> target;
    if (mode == Mode::Window || (mode == Mode::Auto && DisplayNamed())) {
        target = RenderTarget::CreateWindow(w, h, title, error);
        // Auto falls through to the offscreen target here. The error text may then be set although
        // an output is returned, so success is told by the pointer.
        if (!target && mode == Mode::Window) return nullptr;
    }
    if (!target) target = RenderTarget::CreateOffscreen(w, h, error);
    if (!target) return nullptr;
    return std::unique_ptr<RenderOutput>(new RenderOutput(std::move(target)));
}

void RenderOutput::Frame() {
    if (IsWindow()) TakeWindowEvents();
    _renderer->DrawFrame();
    _target->Present();
    _drawn = true;
}

void RenderOutput::TakeWindowEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) _events.Handle(e);
    _events.FollowTextFocus();
}

bool RenderOutput::SaveScreenshot(const std::string& path, std::string* error) {
    if (!_drawn) Frame();
    return _target->SavePng(path, error);
}

}  // namespace cs

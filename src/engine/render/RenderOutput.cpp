#include "engine/render/RenderOutput.h"

#include <SDL.h>

#include <cstdlib>

#include "engine/Device.h"
#include "engine/SceneObject.h"
#include "engine/ui/PointerInput.h"

namespace cs {

bool RenderOutput::DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

RenderOutput::RenderOutput(std::unique_ptr<RenderTarget> target)
    : _target(std::move(target)), _renderer(std::make_unique<Renderer>(*_target)) {}

std::unique_ptr<RenderOutput> RenderOutput::Create(Mode mode, const std::string& title, std::string* error) {
    const int w = Device::ScreenWidth(), h = Device::ScreenHeight();
    std::unique_ptr<RenderTarget> target;
    if (mode == Mode::Window || (mode == Mode::Auto && DisplayNamed())) {
        target = RenderTarget::CreateWindow(w, h, title, error);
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
    PointerInput& input = PointerInput::Instance();
    const auto y = [](int sdlY) { return static_cast<float>(Device::ScreenHeight() - sdlY); };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                Device::Quit();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    Device::SetScreenSize(e.window.data1, e.window.data2);
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID)
                    input.Move(static_cast<float>(e.motion.x), y(e.motion.y));
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
                    input.Press(static_cast<float>(e.button.x), y(e.button.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
                    input.Release(static_cast<float>(e.button.x), y(e.button.y));
                break;
            case SDL_TEXTINPUT:
                input.TypeText(e.text.text);
                break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_BACKSPACE) input.TypeText("\b");
                if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) input.Submit();
                break;
            default:
                break;
        }
    }
}

bool RenderOutput::SaveScreenshot(const std::string& path, std::string* error) {
    if (!_drawn) Frame();
    return _target->SavePng(path, error);
}

}  // namespace cs

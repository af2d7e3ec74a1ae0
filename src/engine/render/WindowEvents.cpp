/*
 * Sorts SDL events into pointer, key, text and application calls, turning window points, which
 * count from the top, into UI points, which count from the bottom. Handle dispatches by event type
 * and leaves window, finger and key events to their own methods. Pause, focus and text input are
 * remembered so that only a change is passed on. FollowTextFocus is driven separately from the
 * events: it compares the selected object with the remembered text input state, which HandleKey
 * also reads to decide about the back-quote.
 */
#include "engine/render/WindowEvents.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/InputField.h"
#include "engine/ui/PointerInput.h"

namespace cs {

namespace {
// With a screen height of 600, a window y of 100 becomes 500. The height is read at each call, so
// the same window point gives another result after a resize.
float UiY(float sdlY) {
    return static_cast<float>(Device::ScreenHeight()) - sdlY;
}
}  // namespace

void WindowEvents::Handle(const SDL_Event& e) {
    PointerInput& input = PointerInput::Instance();
    switch (e.type) {
        case SDL_QUIT:
            Device::Quit();
            break;
        case SDL_WINDOWEVENT:
            HandleWindow(e);
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            SetPaused(true);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            SetPaused(false);
            break;
        // Mouse events SDL makes from touches are left out: the fingers come as themselves.
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            // Kept in window coordinates, so that HandleWindow can convert the point again under a
            // new height.
            _mouse = {e.motion.x, e.motion.y};
            input.Move(static_cast<float>(e.motion.x), UiY(static_cast<float>(e.motion.y)));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            // Stored before the button is checked: a press of another button still tells where the
            // mouse is.
            _mouse = {e.button.x, e.button.y};
            if (e.button.button != SDL_BUTTON_LEFT) break;
            if (e.type == SDL_MOUSEBUTTONDOWN)
                input.Press(static_cast<float>(e.button.x), UiY(static_cast<float>(e.button.y)));
            else
                input.Release(static_cast<float>(e.button.x), UiY(static_cast<float>(e.button.y)));
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            HandleFinger(e);
            break;
        case SDL_TEXTINPUT:
            input.TypeText(e.text.text);
            break;
        case SDL_KEYDOWN:
            HandleKey(e);
            break;
        default:
            // SDL_TEXTEDITING (an input method's unfinished composition) is drawn by the input
            // method itself: SDL asks it to unless SDL_HINT_IME_INTERNAL_EDITING is set.
            break;
    }
}

void WindowEvents::HandleWindow(const SDL_Event& e) {
    switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // Read before SetScreenSize replaces it. For a mouse at window y 100, growing from 600
            // to 800 moves its UI y from 500 to 700; a change of width alone moves nothing, as x
            // counts from the left in both.
            const int height = Device::ScreenHeight();
            Device::SetScreenSize(e.window.data1, e.window.data2);
            // The UI counts from the bottom, the window from the top: a still mouse is elsewhere now.
            if (_mouse && Device::ScreenHeight() != height)
                PointerInput::Instance().Move(static_cast<float>(_mouse->first),
                                              UiY(static_cast<float>(_mouse->second)));
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            SetFocused(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            SetFocused(false);
            break;
        // Minimising and hiding may both arrive for one action; SetPaused drops the second.
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            SetPaused(true);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            SetPaused(false);
            break;
        default:
            break;
    }
}

void WindowEvents::HandleFinger(const SDL_Event& e) {
    // Touches SDL makes from the mouse are left out: the mouse comes as itself.
    if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
    // Both ids form the key, so equal finger ids on two devices stay apart.
    const std::pair<int64_t, int64_t> key{e.tfinger.touchId, e.tfinger.fingerId};
    auto known = _fingers.find(key);
    if (e.type == SDL_FINGERDOWN && known == _fingers.end()) {
        int id = 0;
        // Takes the lowest id not in use: with 0 and 2 down, a new finger gets 1.
        while (std::any_of(_fingers.begin(), _fingers.end(), [id](const auto& f) { return f.second == id; }))
            ++id;
        known = _fingers.emplace(key, id).first;
    }
    // A motion or lift of a finger whose press was not seen is dropped, so no touch moves or ends
    // without having begun.
    if (known == _fingers.end()) return;
    // Normalised to the window: 0..1 across, 0..1 down.
    const float x = std::clamp(e.tfinger.x, 0.0f, 1.0f) * static_cast<float>(Device::ScreenWidth());
    // Clamping keeps the touch within the screen. At a height of 800, a normalised y of 0.25 is
    // 200 from the top and 600 in the UI.
    const float y = UiY(std::clamp(e.tfinger.y, 0.0f, 1.0f) * static_cast<float>(Device::ScreenHeight()));
    const TouchPhase phase = e.type == SDL_FINGERDOWN     ? TouchPhase::Began
                             : e.type == SDL_FINGERMOTION ? TouchPhase::Moved
                                                          : TouchPhase::Ended;
    PointerInput::Instance().FeedTouch(known->second, phase, x, y);
    // Erased only after the feed, which still reads the id through this iterator; the id is then
    // free for the next finger.
    if (phase == TouchPhase::Ended) _fingers.erase(known);
}

void WindowEvents::HandleKey(const SDL_Event& e) {
    PointerInput& input = PointerInput::Instance();
    const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
    switch (e.key.keysym.sym) {
        case SDLK_BACKSPACE:  // held down, it repeats
            input.TypeText("\b");
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // Repeats are ignored, so holding the key submits once.
            if (!e.key.repeat) input.Submit();
            break;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            if (!e.key.repeat) input.Back();
            break;
        // A shortcut unless a focused input field takes it as text (SDL's text input is on).
        case SDLK_BACKQUOTE:
            // An unknown state counts as off here, so the shortcut works before FollowTextFocus
            // has first run.
            if (!e.key.repeat && _textInput != true) input.PressShortcut(ShortcutKey::BackQuote);
            break;
        // The editing keys of an input field (they repeat while held).
        case SDLK_LEFT:
            input.PressKey(EditKey::Left, shift);
            break;
        case SDLK_RIGHT:
            input.PressKey(EditKey::Right, shift);
            break;
        case SDLK_HOME:
            input.PressKey(EditKey::Home, shift);
            break;
        case SDLK_END:
            input.PressKey(EditKey::End, shift);
            break;
        case SDLK_DELETE:
            input.PressKey(EditKey::Delete, shift);
            break;
        case SDLK_a:
            // Without Ctrl or the GUI key nothing is done: a plain letter arrives as
            // SDL_TEXTINPUT.
            if (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) input.PressKey(EditKey::SelectAll);
            break;
        default:
            // F1 to F12 (contiguous key codes): the function-key listeners (the live reload's F5).
            if (e.key.keysym.sym >= SDLK_F1 && e.key.keysym.sym <= SDLK_F12 && !e.key.repeat)
                input.FunctionKey(static_cast<int>(e.key.keysym.sym - SDLK_F1) + 1);
            break;
    }
}

// The state starts as not paused, so a first shown or restored event sends nothing. It is recorded
// even without a current engine, and an engine created later is not told of it here.
void WindowEvents::SetPaused(bool paused) {
    if (paused == _paused) return;
    _paused = paused;
    if (Engine* engine = Engine::TryCurrent()) engine->SendApplicationPause(paused);
}

// Unlike the pause, the focus starts unknown, so the first event is passed on whichever way it
// goes.
void WindowEvents::SetFocused(bool focused) {
    if (_focused == focused) return;
    _focused = focused;
    if (Engine* engine = Engine::TryCurrent()) engine->SendApplicationFocus(focused);
}

void WindowEvents::FollowTextFocus() {
    const SceneObject* selected = PointerInput::Instance().GetSelected();
    const InputField* field = selected ? selected->GetComponent<InputField>() : nullptr;
    // True only with a selected object, which is why the path can be logged below without another
    // check.
    const bool wanted = field && field->IsFocused();
    if (wanted && _textInput != true) {
        const Transform& t = field->GetTransform();
        const Rect r = t.GetRect();
        // Two opposite corners of the field. A flipping transform can swap them, so the minimum,
        // maximum and absolute differences are taken below.
        const Vector3 a = t.TransformPoint({r.x, r.y, 0});
        const Vector3 b = t.TransformPoint({r.x + r.width, r.y + r.height, 0});
        // SDL wants the top-left corner, which is the larger UI y turned over: at a height of 800,
        // a top edge at 300 gives 500.
        SDL_Rect area{static_cast<int>(std::lround(std::min(a.x, b.x))),
                      static_cast<int>(std::lround(UiY(std::max(a.y, b.y)))),
                      static_cast<int>(std::lround(std::abs(b.x - a.x))),
                      static_cast<int>(std::lround(std::abs(b.y - a.y)))};
        // Set before text input starts, so an input method opening at once already knows the
        // place.
        SDL_SetTextInputRect(&area);
        SDL_StartTextInput();
        Log::Info("window: text input on for " + selected->GetPath());
    } else if (!wanted && _textInput != false) {
        // Also reached on the first call with no field focused, since SDL may have text input on
        // from its start; only a switch from a known on state is logged.
        SDL_StopTextInput();
        if (_textInput == true) Log::Info("window: text input off");
    }
    _textInput = wanted;
}

}  // namespace cs

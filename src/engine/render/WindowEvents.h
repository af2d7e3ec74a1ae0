#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

union SDL_Event;

namespace cs {

// Turns a window's SDL events into the engine's input and application events: close quits;
// a resize sets the screen size (and moves the mouse to where its window point now is in the
// UI); the left mouse button and motion, and fingers, feed the pointer
// input (SDL's top-left coordinates turned to the UI's lower-left ones); typed text, Backspace,
// Return and the editing keys (arrows, Home, End, Delete, Ctrl+A) go to the selected object; Escape (and
// Android's back key) is the back key; the back-quote is a shortcut key while no field takes text; F1 to F12 go to the function-key listeners; focus loss and gain send the application focus hook, minimising and
// restoring the pause hook. Main thread only.
class WindowEvents {
public:
    void Handle(const SDL_Event& e);
    // SDL's text input (and with it an input method) runs while the selected object is a focused
    // input field, with the input method's window placed at the field.
    void FollowTextFocus();
    bool Paused() const { return _paused; }

private:
    void HandleWindow(const SDL_Event& e);
    void HandleFinger(const SDL_Event& e);
    void HandleKey(const SDL_Event& e);
    void SetPaused(bool paused);
    void SetFocused(bool focused);

    std::optional<std::pair<int, int>> _mouse;  // the mouse's last window point
    bool _paused = false;
    std::optional<bool> _focused;
    std::optional<bool> _textInput;  // unknown until first followed
    // Fingers (SDL touch device, SDL finger) by the small id they feed as, lowest free first.
    std::map<std::pair<int64_t, int64_t>, int> _fingers;
};

}  // namespace cs

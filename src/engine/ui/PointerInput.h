#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Reflect.h"
#include "engine/ui/PointerEventData.h"

namespace cs {

class SceneObject;

enum class TouchPhase : int32_t { Began, Moved, Stationary, Ended, Canceled };

// Keys the shell takes as shortcuts rather than as text: the back-quote (the key left of 1) opens
// and closes the in-app console on a desktop.
enum class ShortcutKey : int32_t { BackQuote };

struct Touch {
    int fingerId = 0;
    TouchPhase phase = TouchPhase::Began;
    Vector2 position;
    Vector2 deltaPosition;  // movement during this frame
};

// The pointer input of the process: the window backend (or a test) feeds
// mouse, touch and text input; at the start of each frame of the current
// engine (a frame hook) the input fed since is applied in order and turned
// into UI events: enter/exit, down, up, click, drag, select/deselect,
// update-selected (every frame, to the selected object), submit, text and
// editing keys.
// Coordinates are screen pixels, origin at the lower-left corner. Main thread
// only. The state belongs to the engine it was fed under: feeding under a new
// engine starts afresh, and input fed while no engine exists is dropped.
class PointerInput {
    CS_STATIC_CLASS(PointerInput)

    static PointerInput& Instance();
    PointerInput(const PointerInput&) = delete;
    PointerInput& operator=(const PointerInput&) = delete;

    // The mouse (pointer id PointerEventData::kMouse), left button.
    void Move(float x, float y);
    void Press(float x, float y);
    void Release(float x, float y);
    // A touch; Stationary is implied between events and ignored when fed.
    // Moved and Ended for a finger that has not begun are ignored. A
    // canceled touch ends without a click.
    void FeedTouch(int fingerId, TouchPhase phase, float x, float y);
    // Typed text, editing keys (Shift held or not) and the submit key, for the selected object.
    void TypeText(std::string utf8);
    void PressKey(EditKey key, bool shift = false);
    void Submit();
    // The platform back key (Escape in a window). When applied, the back listeners run and
    // BackPressed() holds for that frame.
    void Back();
    // Native listeners of the back key (the shell's); they stay until removed. Returns an id.
    int AddBackListener(std::function<void()> listener);
    void RemoveBackListener(int id);
    // A shortcut key (fed by a window only while no input field takes text). When applied, its
    // native listeners run; they stay across engines until removed. Returns an id.
    void PressShortcut(ShortcutKey key);
    int AddShortcutListener(ShortcutKey key, std::function<void()> listener);
    void RemoveShortcutListener(int id);
    // A function key, F1 to F12 (its number; others are ignored). When applied, the function-key
    // listeners run with the number; they stay until removed. Returns an id.
    void FunctionKey(int number);
    int AddFunctionKeyListener(std::function<void(int)> listener);
    void RemoveFunctionKeyListener(int id);

    // The state of the current frame.
    Vector2 MousePosition() const { return _mousePosition; }
    bool IsMousePressed() const { return _mousePressed; }
    bool BackPressed() const { return IsAttached() && _backPressed; }
    int TouchCount() const;
    std::optional<Touch> GetTouch(int index) const;
    // Whether the mouse or any touch of this frame is over a raycast target.
    bool IsPointerOverUIObject() const;
    // Whether that finger's touch of this frame is over a raycast target.
    bool IsPointerOverUIObject(int fingerId) const;

    // The selected object (gets update-selected, submit and text input).
    SceneObject* GetSelected() const { return _selected.Get(); }
    // Deselects the old object, then selects the new one (nullptr: none). A
    // call made by a select or deselect handler is refused (logged).
    void SetSelected(SceneObject* object);

    // Pixels a press must move before a drag begins.
    float GetDragThreshold() const { return _dragThreshold; }
    void SetDragThreshold(float pixels) { _dragThreshold = pixels; }

private:
    enum class InputKind { Move, Press, Release, Touch, Text, Key, Submit, Back, Shortcut, FunctionKey };
    struct Input {
        InputKind kind;
        int pointerId = PointerEventData::kMouse;
        TouchPhase phase = TouchPhase::Began;
        Vector2 position;
        std::string text;
        EditKey key = EditKey::None;
        bool shift = false;
        ShortcutKey shortcut = ShortcutKey::BackQuote;
        int functionKey = 0;
    };
    struct Pointer {
        PointerEventData data;
        std::vector<Handle<SceneObject>> hovered;  // the hit object and its ancestors
        Handle<SceneObject> lastPress;             // for counting quick presses
        bool pressed = false;
        bool known = false;  // has a position
    };

    PointerInput() = default;
    // Whether the current engine runs our frame hook.
    bool IsAttached() const { return !_engineToken.expired(); }
    // Hooks into the current engine unless attached already; false without an engine.
    bool Attach();
    void Queue(Input input);
    void ProcessFrame();
    void AdvanceTouches();
    void Apply(const Input& input);
    void ApplyTouch(const Input& input);
    void MoveTo(Pointer& p, Vector2 position);
    void Hover(Pointer& p, SceneObject* hit);
    void PressDown(Pointer& p);
    void Lift(Pointer& p, bool allowClick);
    void Drag(Pointer& p);
    void RunBackListeners();
    void RunShortcutListeners(ShortcutKey key);
    void RunFunctionKeyListeners(int number);
    void SendToSelected(PointerEventType type, std::string text = {}, EditKey key = EditKey::None,
                        bool shift = false);

    std::weak_ptr<int> _engineToken;  // alive while the current engine holds our frame hook
    std::vector<Input> _queue;
    std::map<int, Pointer> _pointers;
    std::vector<Touch> _touches;
    Vector2 _mousePosition;
    bool _mousePressed = false;
    bool _backPressed = false;
    std::map<int, std::function<void()>> _backListeners;
    int _nextBackListener = 0;
    std::map<int, std::pair<ShortcutKey, std::function<void()>>> _shortcutListeners;
    int _nextShortcutListener = 0;
    std::map<int, std::function<void(int)>> _functionKeyListeners;
    int _nextFunctionKeyListener = 0;
    Handle<SceneObject> _selected;
    bool _selecting = false;
    float _dragThreshold = 10;
};

}  // namespace cs

#pragma once

#include <cstdint>
#include <string>

#include "engine/Math.h"
#include "engine/Object.h"

namespace cs {

class SceneObject;

// The events the pointer input delivers to handlers; each is one bit of a
// handler's HandledEvents() mask.
enum class PointerEventType : uint32_t {
    Enter = 1u << 0,
    Exit = 1u << 1,
    Down = 1u << 2,
    Up = 1u << 3,
    Click = 1u << 4,
    BeginDrag = 1u << 5,
    Drag = 1u << 6,
    EndDrag = 1u << 7,
    Select = 1u << 8,
    Deselect = 1u << 9,
    UpdateSelected = 1u << 10,
    Submit = 1u << 11,
    TextInput = 1u << 12,
    Key = 1u << 13,
};

// The editing keys the selected object (an input field) gets as Key events.
enum class EditKey : int32_t { None, Left, Right, Home, End, Delete, SelectAll };

constexpr uint32_t EventBit(PointerEventType type) {
    return static_cast<uint32_t>(type);
}

// What a handler learns about the pointer (or, for selection, submit and
// text events, about the selected object's input). Positions are in screen
// coordinates: pixels, origin at the lower-left corner of the screen.
struct PointerEventData {
    int pointerId = kMouse;  // kMouse, or a touch's finger id
    Vector2 position;
    Vector2 delta;          // movement since the pointer's previous event
    Vector2 pressPosition;  // where the current press began
    int clickCount = 0;     // presses in quick succession on the same object
    double clickTime = 0;   // engine time of the last press
    bool dragging = false;
    bool eligibleForClick = false;        // false once a drag took the press over
    Handle<SceneObject> pointerEnter;     // the object under the pointer
    Handle<SceneObject> pointerPress;     // the object that took the press (gets up and click)
    Handle<SceneObject> rawPointerPress;  // the object hit by the press
    Handle<SceneObject> pointerDrag;      // the object that gets drag events
    std::string text;                     // the typed text of a TextInput event
    EditKey key = EditKey::None;          // the key of a Key event
    bool shift = false;                   // whether Shift was held with it

    static constexpr int kMouse = -1;
};

}  // namespace cs

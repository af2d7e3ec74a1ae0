#pragma once

#include <cstdint>

#include "engine/ui/PointerEventData.h"

namespace cs {

// Implemented by components that take pointer input. HandledEvents() names
// the events the component takes: bubbling events (down, click, drag, ...)
// go to the nearest object from the hit one upward that has a component
// taking them. Only enabled components on active objects receive events.
class PointerHandler {
public:
    virtual ~PointerHandler() = default;

    virtual uint32_t HandledEvents() const = 0;

    virtual void OnPointerEnter(const PointerEventData&) {}
    virtual void OnPointerExit(const PointerEventData&) {}
    virtual void OnPointerDown(const PointerEventData&) {}
    virtual void OnPointerUp(const PointerEventData&) {}
    virtual void OnPointerClick(const PointerEventData&) {}
    virtual void OnBeginDrag(const PointerEventData&) {}
    virtual void OnDrag(const PointerEventData&) {}
    virtual void OnEndDrag(const PointerEventData&) {}
    virtual void OnSelect(const PointerEventData&) {}
    virtual void OnDeselect(const PointerEventData&) {}
    virtual void OnUpdateSelected(const PointerEventData&) {}
    virtual void OnSubmit(const PointerEventData&) {}
    virtual void OnTextInput(const PointerEventData&) {}
    virtual void OnKey(const PointerEventData&) {}
};

}  // namespace cs

#pragma once

#include <functional>

#include "engine/Component.h"
#include "engine/Reflect.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/PointerHandler.h"

namespace cs {

class Object;
class SceneObject;

// The per-object listener through which scripts handle pointer and selection
// events without a component of their own: one callback per event, each
// called with the listener's own scene object (the event data is not passed
// on). As an event trigger it also keeps a list of trigger entries, which run
// before the callback of the same event. It takes enter, exit, down, up,
// click, select and update-select (whether a callback is set or not), so
// those stop here; drags still reach a scroll view above it.
class EventTriggerListener final : public EventTrigger {
    CS_OBJECT(EventTriggerListener)

    using VoidDelegate = std::function<void(SceneObject*)>;

    // The object's listener, added first when it has none; null for null.
    static EventTriggerListener* Get(SceneObject* go);

    VoidDelegate onClick;
    VoidDelegate onDown;
    VoidDelegate onEnter;
    VoidDelegate onExit;
    VoidDelegate onUp;
    VoidDelegate onSelect;
    VoidDelegate onUpdateSelect;

    uint32_t HandledEvents() const override;
    void OnPointerClick(const PointerEventData& d) override;
    void OnPointerDown(const PointerEventData& d) override;
    void OnPointerEnter(const PointerEventData& d) override;
    void OnPointerExit(const PointerEventData& d) override;
    void OnPointerUp(const PointerEventData& d) override;
    void OnSelect(const PointerEventData& d) override;
    void OnUpdateSelected(const PointerEventData& d) override;

private:
    void Call(const VoidDelegate& callback);
};

// Adds entries to an object's event-trigger list.
class EventTriggerEx {
    CS_STATIC_CLASS(EventTriggerEx)

public:
    // Appends an entry of `eventType` whose event holds the callback; entries
    // already there are kept, so one type may have several. False (nothing
    // added) without a trigger.
    static bool AddListenerEx(EventTrigger* trigger, int eventType, EventTrigger::Callback callback);
};

// Hands the presses, releases and clicks it receives on to a drop-down list
// lying underneath it: the first object under the pointer whose name contains
// "Dropdown" gets the same event (a click as a submit, then a click).
class ButtonEx final : public Component, public PointerHandler {
    CS_OBJECT(ButtonEx)

    uint32_t HandledEvents() const override;
    void OnPointerDown(const PointerEventData& d) override;
    void OnPointerUp(const PointerEventData& d) override;
    void OnPointerClick(const PointerEventData& d) override;

    // The first drop-down under the screen point, nearest first; null when none.
    static SceneObject* DropdownUnder(Vector2 screen);
};

// A marker with no behaviour.
class ButtonClickThrough final : public Component {
    CS_OBJECT(ButtonClickThrough)
};

}  // namespace cs

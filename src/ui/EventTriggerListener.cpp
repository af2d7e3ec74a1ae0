/*
 * Turns pointer and selection events into calls on callbacks, trigger entries or other objects.
 * EventTriggerListener runs the entries of its EventTrigger base and then its own callback for the
 * event, while EventTriggerEx appends such entries to a trigger. ButtonEx works differently: it
 * raycasts at the pointer position and passes the event on to a dropdown found there. The
 * reflection blocks offer the first two to scripts, with adapters where C++ types do not fit.
 */
#include "ui/EventTriggerListener.h"

#include <fmt/format.h>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/EventRouter.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiRaycaster.h"

namespace cs {

// Reuses the listener already on the object, so repeated calls reach the same callback fields. A
// null object gives null, which a caller must check before assigning a callback.
EventTriggerListener* EventTriggerListener::Get(SceneObject* go) {
    if (!go) return nullptr;
    if (auto* listener = go->GetComponent<EventTriggerListener>()) return listener;
    return &go->AddComponent<EventTriggerListener>();
}

// Adds the seven events that have a callback to those the base reports. The bits do not depend on
// which callbacks are set, so one assigned later needs no update here.
uint32_t EventTriggerListener::HandledEvents() const {
    return EventTrigger::HandledEvents() | EventBit(PointerEventType::Enter) | EventBit(PointerEventType::Exit) |
           EventBit(PointerEventType::Down) | EventBit(PointerEventType::Up) | EventBit(PointerEventType::Click) |
           EventBit(PointerEventType::Select) | EventBit(PointerEventType::UpdateSelected);
}

// The callback receives the listener's own scene object, not the event data; an unset one is
// skipped.
void EventTriggerListener::Call(const VoidDelegate& callback) {
    if (!callback) return;
    // A copy: the callback may assign a new one to its own field.
    const VoidDelegate call = callback;
    call(&GetSceneObject());
}

// Here and in the six handlers below the entries run before the callback field is read, so an
// entry that assigns onClick decides what this same click calls.
void EventTriggerListener::OnPointerClick(const PointerEventData& d) {
    Run(EventTriggerType::PointerClick, d);
    Call(onClick);
}
void EventTriggerListener::OnPointerDown(const PointerEventData& d) {
    Run(EventTriggerType::PointerDown, d);
    Call(onDown);
}
void EventTriggerListener::OnPointerEnter(const PointerEventData& d) {
    Run(EventTriggerType::PointerEnter, d);
    Call(onEnter);
}
void EventTriggerListener::OnPointerExit(const PointerEventData& d) {
    Run(EventTriggerType::PointerExit, d);
    Call(onExit);
}
void EventTriggerListener::OnPointerUp(const PointerEventData& d) {
    Run(EventTriggerType::PointerUp, d);
    Call(onUp);
}
void EventTriggerListener::OnSelect(const PointerEventData& d) {
    Run(EventTriggerType::Select, d);
    Call(onSelect);
}
void EventTriggerListener::OnUpdateSelected(const PointerEventData& d) {
    Run(EventTriggerType::UpdateSelected, d);
    Call(onUpdateSelect);
}

CS_REFLECT(EventTriggerListener, "EventTriggerListener", "One callback per pointer or selection event of an object, each called with the object") {
    t.Base<EventTrigger>();
    // The property lambdas outlive this block, so they capture the member pointer by value; slot
    // itself may capture t by reference because it is used just here.
    auto slot = [&](const char* name, VoidDelegate EventTriggerListener::*member, const char* doc) {
        t.Property(
            name, [member](const EventTriggerListener& l) { return l.*member; },
            [member](EventTriggerListener& l, VoidDelegate v) { l.*member = std::move(v); })
            .Doc(doc);
    };
    slot("onClick", &EventTriggerListener::onClick, "Called with the object on a click");
    slot("onDown", &EventTriggerListener::onDown, "Called with the object on a press");
    slot("onEnter", &EventTriggerListener::onEnter, "Called with the object on the pointer entering");
    slot("onExit", &EventTriggerListener::onExit, "Called with the object on the pointer leaving");
    slot("onUp", &EventTriggerListener::onUp, "Called with the object on a release");
    slot("onSelect", &EventTriggerListener::onSelect, "Called with the object when it is selected");
    slot("onUpdateSelect", &EventTriggerListener::onUpdateSelect, "Called with the object on each update while it is selected");
    // From scripts an object or any of its components names the object.
    t.StaticMethod("Get", [](Object* target) -> EventTriggerListener* {
        // The object itself is tried first, then the owner of a component. Nil fails both casts
        // and falls through to null.
        if (auto* go = dynamic_cast<SceneObject*>(target)) return Get(go);
        if (auto* component = dynamic_cast<Component*>(target)) return Get(&component->GetSceneObject());
        return nullptr;
    }).Doc("The listener of an object (or of a component's object), added when it has none; nil for nil", {"target"});
}

// Takes the callback by value and moves it into the new entry. Without a trigger it is discarded
// and the result is false.
bool EventTriggerEx::AddListenerEx(EventTrigger* trigger, int eventType, EventTrigger::Callback callback) {
    if (!trigger) return false;
    trigger->AddEntry(eventType, std::move(callback));
    return true;
}

CS_REFLECT(EventTriggerEx, "EventTriggerEx", "Adds entries to an object's event-trigger list") {
    // A script callback gets the event data as a map (EventTrigger::DataToValue).
    t.StaticMethod("AddListenerEx", [](EventTrigger* trigger, int eventType, CallablePtr callback) {
        // Stays empty for a nil function; the entry is appended all the same, and the result still
        // depends on the trigger alone.
        EventTrigger::Callback call;
        if (callback)
            call = [callback](const PointerEventData& data) {
                const Value args[] = {EventTrigger::DataToValue(data)};
                callback->Invoke(args);
            };
        return AddListenerEx(trigger, eventType, std::move(call));
    }).Doc("Appends an entry of the event type calling the function with the event data; false without a trigger",
           {"trigger", "eventType", "callback"});
}

// Takes the first hit, in the raycaster's order, whose name contains "Dropdown" anywhere, with
// case respected: "SortDropdown2" matches, "dropdown" does not. Renaming a scene object can
// therefore switch the forwarding on or off. Null when no hit matches.
SceneObject* ButtonEx::DropdownUnder(Vector2 screen) {
    for (Graphic* hit : UiRaycaster::Raycast(screen)) {
        SceneObject& object = hit->GetSceneObject();
        if (object.GetName().find("Dropdown") != std::string::npos) return &object;
    }
    return nullptr;
}

// Names the three events handled below. Submit is absent because ButtonEx sends it to the dropdown
// and does not receive it.
uint32_t ButtonEx::HandledEvents() const {
    return EventBit(PointerEventType::Down) | EventBit(PointerEventType::Up) | EventBit(PointerEventType::Click);
}

// The dropdown is looked up anew for each event, so a press and its release can reach different
// objects if the pointer moves between them.
void ButtonEx::OnPointerDown(const PointerEventData& d) {
    EventRouter::Execute(DropdownUnder(d.position), PointerEventType::Down, d);
}

void ButtonEx::OnPointerUp(const PointerEventData& d) {
    EventRouter::Execute(DropdownUnder(d.position), PointerEventType::Up, d);
}

void ButtonEx::OnPointerClick(const PointerEventData& d) {
    // One raycast serves both events, so Click cannot land on something that Submit has just
    // opened over the dropdown. The Handle is asked again before the second call because Submit
    // may destroy the target, and a raw pointer would then dangle.
    Handle<SceneObject> target(DropdownUnder(d.position));
    EventRouter::Execute(target.Get(), PointerEventType::Submit, d);
    EventRouter::Execute(target.Get(), PointerEventType::Click, d);
}

CS_REFLECT(ButtonEx, "ButtonEx", "Hands the presses, releases and clicks it gets on to a dropdown lying under it") {
    t.Base<Component>();
}

CS_REFLECT(ButtonClickThrough, "ButtonClickThrough", "A marker with no behaviour") {
    t.Base<Component>();
}

}  // namespace cs

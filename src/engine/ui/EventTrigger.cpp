/*
 * Maps numbered trigger entries to pointer events and runs their callbacks. HandledEvents turns
 * the entries' numbers into the mask that EventRouter tests, so adding or clearing entries changes
 * which events the object takes. Run then picks the entries by the same number. DataToValue turns
 * the event's data into a map, and the reflected EventTriggerType gives scripts the numbers.
 */
#include "engine/ui/EventTrigger.h"

#include <fmt/format.h>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"

namespace cs {

namespace {
// Valid as a count only while the numbering starts at 0 without gaps and Submit stays last.
constexpr int kTriggerTypes = static_cast<int>(EventTriggerType::Submit) + 1;
}  // namespace

bool ToPointerEventType(int eventID, PointerEventType& type) {
    // Tested before the shift, which a negative or too large count would make undefined. On false,
    // type is left as it was.
    if (eventID < 0 || eventID >= kTriggerTypes) return false;
    // The number is a bit position, so 0 gives 1 and 4 gives 16; both enums must keep the same
    // order.
    type = static_cast<PointerEventType>(1u << static_cast<unsigned>(eventID));
    return true;
}

void EventTrigger::AddEntry(int eventID, Callback callback) {
    auto entry = std::make_shared<Entry>();
    entry->eventID = eventID;
    // An entry without a callback is still added and its bit still counts in HandledEvents, so the
    // object takes that event even with nothing to run.
    if (callback) entry->callbacks.push_back(std::move(callback));
    _triggers.push_back(std::move(entry));
}

uint32_t EventTrigger::HandledEvents() const {
    uint32_t bits = 0;
    for (const auto& entry : _triggers) {
        PointerEventType type{};
        if (ToPointerEventType(entry->eventID, type)) bits |= EventBit(type);
    }
    return bits;
}

void EventTrigger::Run(EventTriggerType type, const PointerEventData& data) {
    // A copy: a callback may add entries while this runs; those wait for the next event.
    const auto triggers = _triggers;
    // The copied pointers share ownership, so entries removed by a callback live until the loop
    // ends.
    for (const auto& entry : triggers) {
        if (entry->eventID != static_cast<int>(type)) continue;
        for (const Callback& callback : entry->callbacks) {
            // A std::exception is caught per callback, so a failing one does not stop those after
            // it.
            try {
                callback(data);
            } catch (const std::exception& e) {
                Log::Exception(fmt::format("{} in an event trigger of {}", e.what(), GetName()));
            }
        }
    }
}

Value EventTrigger::DataToValue(const PointerEventData& data) {
    // A new map for each call, so what a script writes into it does not reach the event's data.
    auto map = std::make_shared<Map>();
    (*map)["pointerId"] = Value(static_cast<int64_t>(data.pointerId));
    (*map)["position"] = ValueConv<Vector2>::To(data.position);
    (*map)["delta"] = ValueConv<Vector2>::To(data.delta);
    (*map)["pressPosition"] = ValueConv<Vector2>::To(data.pressPosition);
    (*map)["clickCount"] = Value(static_cast<int64_t>(data.clickCount));
    (*map)["dragging"] = Value(data.dragging);
    (*map)["pointerEnter"] = ValueConv<Handle<SceneObject>>::To(data.pointerEnter);
    (*map)["pointerPress"] = ValueConv<Handle<SceneObject>>::To(data.pointerPress);
    (*map)["rawPointerPress"] = ValueConv<Handle<SceneObject>>::To(data.rawPointerPress);
    (*map)["pointerDrag"] = ValueConv<Handle<SceneObject>>::To(data.pointerDrag);
    return Value(map);
}

CS_REFLECT(EventTrigger, "EventTrigger") {
    t.Base<Component>();
    t.Property("triggerCount", [](const EventTrigger& e) { return static_cast<int64_t>(e.Triggers().size()); });
    t.Method("ClearTriggers", &EventTrigger::ClearTriggers);
}

// The numbering, for scripts: EventTriggerType.PointerClick and so on.
class EventTriggerTypeNames {
    CS_STATIC_CLASS(EventTriggerTypeNames)
};

CS_REFLECT(EventTriggerTypeNames, "EventTriggerType") {
    // Text input and key events have no name here; the names end with Submit, as does the range
    // ToPointerEventType accepts.
    t.EnumConstants<EventTriggerType>({{"PointerEnter", EventTriggerType::PointerEnter},
                                       {"PointerExit", EventTriggerType::PointerExit},
                                       {"PointerDown", EventTriggerType::PointerDown},
                                       {"PointerUp", EventTriggerType::PointerUp},
                                       {"PointerClick", EventTriggerType::PointerClick},
                                       {"BeginDrag", EventTriggerType::BeginDrag},
                                       {"Drag", EventTriggerType::Drag},
                                       {"EndDrag", EventTriggerType::EndDrag},
                                       {"Select", EventTriggerType::Select},
                                       {"Deselect", EventTriggerType::Deselect},
                                       {"UpdateSelected", EventTriggerType::UpdateSelected},
                                       {"Submit", EventTriggerType::Submit}});
}

}  // namespace cs

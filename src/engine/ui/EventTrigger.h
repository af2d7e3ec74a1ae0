#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Value.h"
#include "engine/ui/PointerHandler.h"

namespace cs {

// The engine's numbering of the pointer and selection events an event
// trigger entry may name (the position of the event's bit in
// PointerEventType).
enum class EventTriggerType : int32_t {
    PointerEnter = 0,
    PointerExit = 1,
    PointerDown = 2,
    PointerUp = 3,
    PointerClick = 4,
    BeginDrag = 5,
    Drag = 6,
    EndDrag = 7,
    Select = 8,
    Deselect = 9,
    UpdateSelected = 10,
    Submit = 11,
};

// The event type of a trigger number; false for a number that names none.
bool ToPointerEventType(int eventID, PointerEventType& type);

// A component that runs callbacks for the pointer and selection events named
// by its list of trigger entries. Entries are kept in the order added; every
// entry of an event's type runs, in that order, with the event data. Entries
// are not copied with the component. It takes (and so stops from bubbling
// further up) only the events its entries name.
class EventTrigger : public Component, public PointerHandler {
    CS_OBJECT(EventTrigger)

    using Callback = std::function<void(const PointerEventData&)>;
    struct Entry {
        int eventID = 0;
        std::vector<Callback> callbacks;
    };

    // Appends an entry of that type holding the callback; an unknown type is
    // kept but never runs.
    void AddEntry(int eventID, Callback callback);
    const std::vector<std::shared_ptr<Entry>>& Triggers() const { return _triggers; }
    void ClearTriggers() { _triggers.clear(); }

    // The event data as scripts see it: a map of pointerId, position, delta,
    // pressPosition, clickCount, dragging and the objects pointerEnter,
    // pointerPress, rawPointerPress and pointerDrag.
    static Value DataToValue(const PointerEventData& data);

    uint32_t HandledEvents() const override;
    void OnPointerEnter(const PointerEventData& d) override { Run(EventTriggerType::PointerEnter, d); }
    void OnPointerExit(const PointerEventData& d) override { Run(EventTriggerType::PointerExit, d); }
    void OnPointerDown(const PointerEventData& d) override { Run(EventTriggerType::PointerDown, d); }
    void OnPointerUp(const PointerEventData& d) override { Run(EventTriggerType::PointerUp, d); }
    void OnPointerClick(const PointerEventData& d) override { Run(EventTriggerType::PointerClick, d); }
    void OnBeginDrag(const PointerEventData& d) override { Run(EventTriggerType::BeginDrag, d); }
    void OnDrag(const PointerEventData& d) override { Run(EventTriggerType::Drag, d); }
    void OnEndDrag(const PointerEventData& d) override { Run(EventTriggerType::EndDrag, d); }
    void OnSelect(const PointerEventData& d) override { Run(EventTriggerType::Select, d); }
    void OnDeselect(const PointerEventData& d) override { Run(EventTriggerType::Deselect, d); }
    void OnUpdateSelected(const PointerEventData& d) override { Run(EventTriggerType::UpdateSelected, d); }
    void OnSubmit(const PointerEventData& d) override { Run(EventTriggerType::Submit, d); }

protected:
    // Runs the entries of that type; a callback that throws is logged and the others still run.
    void Run(EventTriggerType type, const PointerEventData& data);

private:
    std::vector<std::shared_ptr<Entry>> _triggers;
};

}  // namespace cs

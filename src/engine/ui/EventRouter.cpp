/*
 * Finds which components may receive a pointer event and calls the matching method on them.
 * HandlerOf is the one test of fitness, used both when FindHandler climbs the parents and when
 * Execute delivers. ExecuteHierarchy joins the two, so an event goes to one object, the nearest
 * with a fitting handler, and does not climb further once delivered.
 */
#include "engine/ui/EventRouter.h"

#include <fmt/format.h>

#include <vector>

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/ui/PointerHandler.h"

namespace cs {

namespace {
void Deliver(PointerHandler& h, PointerEventType type, const PointerEventData& d) {
    switch (type) {
        case PointerEventType::Enter:
            h.OnPointerEnter(d);
            break;
        case PointerEventType::Exit:
            h.OnPointerExit(d);
            break;
        case PointerEventType::Down:
            h.OnPointerDown(d);
            break;
        case PointerEventType::Up:
            h.OnPointerUp(d);
            break;
        case PointerEventType::Click:
            h.OnPointerClick(d);
            break;
        case PointerEventType::BeginDrag:
            h.OnBeginDrag(d);
            break;
        case PointerEventType::Drag:
            h.OnDrag(d);
            break;
        case PointerEventType::EndDrag:
            h.OnEndDrag(d);
            break;
        case PointerEventType::Select:
            h.OnSelect(d);
            break;
        case PointerEventType::Deselect:
            h.OnDeselect(d);
            break;
        case PointerEventType::UpdateSelected:
            h.OnUpdateSelected(d);
            break;
        case PointerEventType::Submit:
            h.OnSubmit(d);
            break;
        case PointerEventType::TextInput:
            h.OnTextInput(d);
            break;
        case PointerEventType::Key:
            h.OnKey(d);
            break;
    }
}
}  // namespace

PointerHandler* EventRouter::HandlerOf(Component& component, PointerEventType type) {
    if (!component.IsActiveAndEnabled() || component.IsDestroying()) return nullptr;
    auto* handler = dynamic_cast<PointerHandler*>(&component);
    // The mask decides, not the overridden method: overriding OnDrag without adding its bit to
    // HandledEvents leaves it uncalled.
    return handler && (handler->HandledEvents() & EventBit(type)) ? handler : nullptr;
}

bool EventRouter::Execute(SceneObject* target, PointerEventType type, const PointerEventData& data) {
    if (!target || target->IsDestroying()) return false;
    // Handles: a handler may add, remove or destroy components while this runs.
    std::vector<Handle<Component>> components;
    for (const auto& c : target->Components()) components.emplace_back(c.get());
    bool handled = false;
    for (const Handle<Component>& c : components) {
        // Tested again just before each call, as an earlier handler may have disabled or destroyed
        // this component. Components added meanwhile are not in the list and miss this event.
        PointerHandler* handler = c ? HandlerOf(*c, type) : nullptr;
        if (!handler) continue;
        // Set before the call, so a handler that throws still counts as having handled the event.
        handled = true;
        // Caught per handler, so the rest still get the event.
        try {
            Deliver(*handler, type, data);
        } catch (const std::exception& e) {
            // The handler may have destroyed its own component before throwing, so the handle is
            // tested before the name is read.
            const std::string who =
                c ? fmt::format("{} of {}", c->GetType().Name(), c->GetName()) : "(destroyed)";
            Log::Exception(fmt::format("{} in the pointer handler {}", e.what(), who));
        } catch (...) {
            Log::Exception("unknown exception in a pointer handler");
        }
    }
    return handled;
}

SceneObject* EventRouter::FindHandler(SceneObject* from, PointerEventType type) {
    for (SceneObject* o = from; o; o = o->GetParent()) {
        // Only this object is passed over; its parents are still searched.
        if (o->IsDestroying()) continue;
        for (const auto& c : o->Components())
            if (HandlerOf(*c, type)) return o;
    }
    return nullptr;
}

Handle<SceneObject> EventRouter::ExecuteHierarchy(SceneObject* from, PointerEventType type,
                                                  const PointerEventData& data) {
    // Held as a handle because delivery may destroy the object. With no handler found it is empty,
    // and Execute returns at once.
    Handle<SceneObject> target(FindHandler(from, type));
    Execute(target.Get(), type, data);
    return target;
}

}  // namespace cs

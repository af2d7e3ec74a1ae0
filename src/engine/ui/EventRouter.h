#pragma once

#include "engine/ui/PointerEventData.h"

namespace cs {

class Component;
class PointerHandler;
class SceneObject;

// Delivers pointer events to the handlers of an object, or to the nearest
// object upward that handles them. Exceptions from handlers are logged.
class EventRouter {
public:
    // The component as a handler of `type` that may receive events now, else nullptr.
    static PointerHandler* HandlerOf(Component& component, PointerEventType type);
    // Sends the event to every such handler of `target`; false when it has none.
    static bool Execute(SceneObject* target, PointerEventType type, const PointerEventData& data);
    // `from` or its nearest ancestor with a handler of `type`, else nullptr.
    static SceneObject* FindHandler(SceneObject* from, PointerEventType type);
    // Sends the event to FindHandler(from, type) and returns that object.
    static Handle<SceneObject> ExecuteHierarchy(SceneObject* from, PointerEventType type,
                                                const PointerEventData& data);
};

}  // namespace cs

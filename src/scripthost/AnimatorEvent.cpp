/*
 * Maps string keys to callbacks: RegAction edits the map and DoAction looks a key up and calls
 * what it finds.
 */
#include "scripthost/AnimatorEvent.h"

#include "engine/Reflect.h"

namespace cs {

void AnimatorEvent::RegAction(const std::string& key, CallablePtr act) {
    // A null callback is never stored, which is why DoAction can invoke what it finds without a
    // null check.
    if (act) {
        _dicAction[key] = std::move(act);
    } else {
        _dicAction.erase(key);
    }
}

void AnimatorEvent::DoAction(const std::string& key) {
    const auto it = _dicAction.find(key);
    if (it == _dicAction.end()) return;
    // A copy: the callback may replace itself.
    const CallablePtr callback = it->second;
    const Value args[] = {Value(key)};
    callback->Invoke(args);
}

CS_REFLECT(AnimatorEvent, "AnimatorEvent", "Named callbacks for the animation events of clips") {
    t.Base<Component>();
    // The lambda returns the map by value, so the reader gets a snapshot and changes to it do not
    // reach the component.
    t.Property("_dicAction", [](const AnimatorEvent& self) { return self._dicAction; });
    t.Method("RegAction", &AnimatorEvent::RegAction)
        .Doc("Stores `act` under `key`, replacing any earlier one; a nil `act` removes the key's callback");
    t.Method("DoAction", &AnimatorEvent::DoAction)
        .Doc(
            "Calls the callback under `key` with the key; nothing for a key without one. What the callback "
            "raises reaches the caller.");
}

}  // namespace cs

#pragma once

#include <map>
#include <string>

#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

// Named callbacks for the animation events that content places in its
// clips: an event calls "DoAction" with a string key, and the callback
// registered under that key receives the key.
class AnimatorEvent final : public Component {
    CS_OBJECT(AnimatorEvent)

    // Stores `act` under `key`, replacing any earlier one; a null `act`
    // removes the key's callback.
    void RegAction(const std::string& key, CallablePtr act);
    // Calls the callback under `key` with the key; nothing for a key without
    // one. What the callback throws reaches the caller.
    void DoAction(const std::string& key);

private:
    // Not serialised: scene files cannot hold callbacks, and a copy starts empty.
    std::map<std::string, CallablePtr> _dicAction;
};

}  // namespace cs

#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

// A list of listeners of one UI event (a button's click, a toggle's change).
// It is an engine object so scripts reach it by handle from the component's
// property ("onClick") and call AddListener / RemoveListener / Invoke on it.
// Listeners are not copied with their component: a copy starts with none.
class UiEvent : public Object {
    CS_OBJECT(UiEvent)

    UiEvent() = default;

    // Returns an id for RemoveListener(int).
    int AddListener(CallablePtr listener);
    bool RemoveListener(const CallablePtr& listener);
    bool RemoveListener(int id);
    void RemoveAllListeners();
    size_t ListenerCount() const { return _listeners.size(); }

    // Calls every listener added before the call and not removed since, in
    // the order added. A listener that throws is logged; the others still run.
    void Invoke(std::span<const Value> args);

private:
    struct Entry {
        int id = 0;
        CallablePtr callable;
        bool removed = false;
    };

    std::vector<std::shared_ptr<Entry>> _listeners;
    int _nextId = 0;
};

}  // namespace cs

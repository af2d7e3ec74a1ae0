/*
 * Keeps a list of callables and calls them in the order they were added. Entries are shared
 * between the list and any running Invoke, so removal both erases the entry and marks it, which
 * lets a call already under way skip it.
 */
#include "engine/ui/UiEvent.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/Log.h"
#include "engine/Reflect.h"

namespace cs {

// Returns an id for RemoveListener, or 0 for a null callable. The same callable added twice gets
// two entries and runs twice.
int UiEvent::AddListener(CallablePtr listener) {
    if (!listener) return 0;
    auto entry = std::make_shared<Entry>();
    entry->id = ++_nextId;
    entry->callable = std::move(listener);
    _listeners.push_back(entry);
    return entry->id;
}

// Removes only the earliest entry with this callable; one added twice stays in once.
bool UiEvent::RemoveListener(const CallablePtr& listener) {
    auto it = std::find_if(_listeners.begin(), _listeners.end(),
                           [&](const auto& e) { return e->callable == listener; });
    if (it == _listeners.end()) return false;
    (*it)->removed = true;
    _listeners.erase(it);
    return true;
}

bool UiEvent::RemoveListener(int id) {
    auto it = std::find_if(_listeners.begin(), _listeners.end(), [&](const auto& e) { return e->id == id; });
    if (it == _listeners.end()) return false;
    (*it)->removed = true;
    _listeners.erase(it);
    return true;
}

// Marking comes first because clearing the list alone would not stop an Invoke that is going
// through its snapshot.
void UiEvent::RemoveAllListeners() {
    for (auto& e : _listeners) e->removed = true;
    _listeners.clear();
}

void UiEvent::Invoke(std::span<const Value> args) {
    // A snapshot: listeners may add or remove listeners (or destroy the owner) while it runs.
    const std::vector<std::shared_ptr<Entry>> listeners = _listeners;
    // Copied up front because a listener may destroy this event; from here on the loop uses only
    // locals and the arguments. A listener added during the run is first called by the next
    // Invoke.
    const std::string name = GetName();
    for (const auto& entry : listeners) {
        if (entry->removed) continue;
        // Each call has its own try, so a listener that throws is logged and the ones after it
        // still run.
        try {
            entry->callable->Invoke(args);
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("{} in a listener of {}", e.what(), name));
        } catch (...) {
            Log::Exception(fmt::format("unknown exception in a listener of {}", name));
        }
    }
}

CS_REFLECT(UiEvent, "UiEvent",
           "The listeners of one UI event (a button's onClick): AddListener, RemoveListener, Invoke") {
    t.Base<Object>();
    t.Property("listenerCount", &UiEvent::ListenerCount).Doc("How many listeners it has");
    t.Method("AddListener", [](UiEvent& e, CallablePtr listener) {
         return e.AddListener(std::move(listener));
     }).Doc("Adds a function to call when the event fires", {"listener"});
    // Only removal by callable is registered here, so the id from AddListener serves native
    // callers.
    t.Method("RemoveListener", [](UiEvent& e, CallablePtr listener) {
         return e.RemoveListener(listener);
     }).Doc("Removes a listener added before", {"listener"});
    t.Method("RemoveAllListeners", &UiEvent::RemoveAllListeners).Doc("Removes every listener");
    t.VariadicMethod("Invoke", [](UiEvent& e, std::span<const Value> args) {
         e.Invoke(args);
         return Value();
     }).Doc("Calls every listener with the arguments", {"...: any"});
}

}  // namespace cs

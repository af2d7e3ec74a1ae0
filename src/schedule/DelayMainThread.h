#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Value.h"
#include "schedule/DelayParam.h"

namespace cs {

// Runs actions on the main thread after a delay. Any thread may Add; on the
// next frame each new action gets a scene object of its own with a DelayGO,
// which counts the delay down and runs the action once. One live instance,
// placed in the scene; its registration is never cleared by hand (the
// handle reads null once the instance is gone).
class DelayMainThread : public Component {
    CS_OBJECT(DelayMainThread)

    static DelayMainThread* GetIns();

    // Safe from any thread: takes only the incoming list's lock.
    void Add(float time, std::function<void(const Value&)> ac, Value parament);
    // Drops every action that already has its object, without running it;
    // actions added since the last frame are kept. Main thread only.
    void ClearAll();
    // Takes the action out of the active list and destroys its object.
    void RemoveActionObject(const std::shared_ptr<DelayParam>& item);
    // Starts a routine on the registered instance; 0 when there is none.
    static RoutineId AgentStartCoroutine(Routine routine);

    // Actions that have their object and are counting down.
    size_t ActiveCount() const { return _delayOnMainThread.size(); }

    void Awake() override;
    void Update() override;

private:
    // An added action before it becomes a DelayParam on the main thread.
    struct PendingDelay {
        float time;
        std::function<void(const Value&)> func;
        Value parament;
    };

    void GiveObject(PendingDelay& pending);

    std::mutex _createLock;
    std::vector<PendingDelay> _createList;
    // Set under the lock when the incoming list is not empty, read without it.
    std::atomic<bool> _hasIncoming = false;
    // Main thread only, so it needs no lock.
    std::list<std::shared_ptr<DelayParam>> _delayOnMainThread;
};

}  // namespace cs

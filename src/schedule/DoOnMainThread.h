#pragma once

#include <functional>

#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

// Runs actions queued from any thread on the main thread, in queue order,
// in the next frame. The queue is shared by the whole process; the one live
// instance, placed in the scene, drains it every frame.
class DoOnMainThread : public Component {
    CS_OBJECT(DoOnMainThread)

    static DoOnMainThread* GetInstance();

    // Safe from any thread: takes only the queue's lock.
    static void Add(std::function<void(const Value&)> act, Value param);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
};

}  // namespace cs

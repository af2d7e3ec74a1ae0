#include "schedule/DoOnMainThread.h"

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Singleton.h"

namespace cs {

namespace {
SingletonSlot<DoOnMainThread> gIns;

struct QueuedAction {
    std::function<void(const Value&)> func;
    Value parament;
};

// The process-wide queue. Entries are plain structs rather than records
// because they are made on whatever thread calls Add.
struct ActionQueue {
    std::mutex lock;
    std::deque<QueuedAction> items;
    // Set under the lock when items is not empty, read without it.
    std::atomic<bool> hasItems = false;
};

ActionQueue& ExecuteOnMainThread() {
    static ActionQueue queue;
    return queue;
}

void Run(const QueuedAction& action) {
    try {
        if (action.func) action.func(action.parament);
    } catch (const std::exception& e) {
        Log::Error(std::string("DoOnMainThread Error: ") + e.what());
    } catch (...) {
        Log::Error("DoOnMainThread Error: unknown exception");
    }
}
}  // namespace

DoOnMainThread* DoOnMainThread::GetInstance() {
    return gIns.Get();
}

void DoOnMainThread::Awake() {
    gIns.Claim(this);
}

void DoOnMainThread::OnDestroy() {
    gIns.Release(this);
}

void DoOnMainThread::Add(std::function<void(const Value&)> act, Value param) {
    ActionQueue& queue = ExecuteOnMainThread();
    std::lock_guard lock(queue.lock);
    queue.items.push_back(QueuedAction{std::move(act), std::move(param)});
    queue.hasItems.store(true, std::memory_order_release);
}

void DoOnMainThread::Update() {
    ActionQueue& queue = ExecuteOnMainThread();
    // The actions run outside the lock, so an action may Add (its item runs
    // in this same pass) and worker threads are never held up by an action.
    while (queue.hasItems.load(std::memory_order_acquire)) {
        std::deque<QueuedAction> batch;
        {
            std::lock_guard lock(queue.lock);
            batch.swap(queue.items);
            queue.hasItems.store(false, std::memory_order_release);
        }
        for (const QueuedAction& action : batch) Run(action);
    }
}

CS_REFLECT(DoOnMainThread, "DoOnMainThread",
           "Runs actions queued from any thread on the main thread, in the next frame") {
    t.Base<Component>();
    t.StaticProperty("_ins", [] { return DoOnMainThread::GetInstance(); });
    t.StaticMethod("Add", [](std::function<void(const Value&)> act, Value param) {
         DoOnMainThread::Add(std::move(act), std::move(param));
     }).Args({"act", "param"});
}

}  // namespace cs

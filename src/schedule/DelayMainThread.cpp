/*
 * Carries delayed actions from any thread to the main thread and keeps track of them until they
 * have run or are dropped. Add appends to an incoming list under a lock; the next Update takes the
 * whole list and gives each entry a scene object whose DelayGO counts it down. An action leaves
 * the active list through RemoveActionObject, which DelayGO calls after running it or when
 * destroyed early, or through ClearAll.
 */
#include "schedule/DelayMainThread.h"

#include <iterator>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Singleton.h"
#include "schedule/DelayGO.h"

namespace cs {

namespace {
SingletonSlot<DelayMainThread> gIns;
}

DelayMainThread* DelayMainThread::GetIns() {
    return gIns.Get();
}

void DelayMainThread::Awake() {
    gIns.Claim(this);
}

void DelayMainThread::Add(float time, std::function<void(const Value&)> ac, Value parament) {
    std::lock_guard lock(_createLock);
    _createList.push_back(PendingDelay{time, std::move(ac), std::move(parament)});
    _hasIncoming.store(true, std::memory_order_release);
}

void DelayMainThread::Update() {
    // Frames with nothing new skip the lock altogether; an Add that just misses this check is
    // picked up a frame later.
    if (!_hasIncoming.load(std::memory_order_acquire)) return;
    std::vector<PendingDelay> incoming;
    {
        std::lock_guard lock(_createLock);
        // Swapping keeps the lock short, and objects are created outside it. The flag is cleared
        // under the same lock, or it could wipe out the mark of an Add that came in between.
        incoming.swap(_createList);
        _hasIncoming.store(false, std::memory_order_release);
    }
    // Counts the entries that have their object. If entry 2 of 5 throws, entries 0 and 1 are
    // counting down already and 2 to 4 go back.
    size_t given = 0;
    try {
        for (; given < incoming.size(); ++given) GiveObject(incoming[given]);
    } catch (...) {
        // What was not given an object stays first in line for the next frame.
        std::lock_guard lock(_createLock);
        _createList.insert(_createList.begin(), std::make_move_iterator(incoming.begin() + given),
                           std::make_move_iterator(incoming.end()));
        _hasIncoming.store(true, std::memory_order_release);
        throw;
    }
}

void DelayMainThread::GiveObject(PendingDelay& pending) {
    // What can fail comes first, so a failed item is still whole when it goes back in line.
    auto item = std::make_shared<DelayParam>();
    DelayGO& go = Engine::Current().CreateObject("DelayGO").AddComponent<DelayGO>();
    item->func = std::move(pending.func);
    item->Time = pending.time;
    item->Parament = std::move(pending.parament);
    item->Lv = 1;
    item->Root = Handle<DelayMainThread>(this);
    // Init records the DelayGO's scene object in item->Ins, which is what RemoveActionObject and
    // ClearAll later destroy.
    go.Init(item);
    // List iterators survive the insertion and removal of other elements, so the kept position
    // allows removal without a search.
    item->_activeSlot = _delayOnMainThread.insert(_delayOnMainThread.end(), item);
    item->_inActiveList = true;
}

void DelayMainThread::RemoveActionObject(const std::shared_ptr<DelayParam>& item) {
    if (!item) return;
    // The same item can come in twice, since destroying its object may lead DelayGO::OnDestroy
    // back here. The flag prevents a second erase through a dead iterator, and the Root test keeps
    // out items of another instance's list.
    if (item->_inActiveList && item->Root == this) {
        item->_inActiveList = false;
        _delayOnMainThread.erase(item->_activeSlot);
    }
    Engine::Current().Destroy(item->Ins.Get());
}

void DelayMainThread::ClearAll() {
    Log::Warning("DelayMainThread->ClearAll()");
    while (!_delayOnMainThread.empty()) {
        // This copy keeps the record alive after the pop. The item leaves the list before its
        // object is destroyed, so a call back into RemoveActionObject finds nothing to erase.
        std::shared_ptr<DelayParam> item = _delayOnMainThread.front();
        _delayOnMainThread.pop_front();
        item->_inActiveList = false;
        Engine::Current().Destroy(item->Ins.Get());
    }
}

RoutineId DelayMainThread::AgentStartCoroutine(Routine routine) {
    DelayMainThread* ins = GetIns();
    return ins ? ins->StartRoutine(std::move(routine)) : 0;
}

CS_REFLECT(DelayMainThread, "DelayMainThread", "Runs actions on the main thread after a delay") {
    t.Base<Component>();
    t.StaticProperty("GetIns", [] { return DelayMainThread::GetIns(); }).Doc("The live instance, or nil");
    t.Method("Add", &DelayMainThread::Add)
        .Doc("Calls action(param) on the main thread `seconds` later (from any thread)",
             {"seconds", "action", "param"});
    t.Method("ClearAll", &DelayMainThread::ClearAll).Doc("Drops every pending action");
    t.Method("RemoveActionObject", &DelayMainThread::RemoveActionObject)
        .Doc("Takes the action out of the active list and destroys its object");
    t.StaticMethod("AgentStartCoroutine", [](Routine routine) {
         return DelayMainThread::AgentStartCoroutine(std::move(routine));
     }).Doc("Runs a routine on the instance; its routine id (0 without an instance)", {"routine"});
}

}  // namespace cs

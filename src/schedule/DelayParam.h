#pragma once

#include <functional>
#include <list>
#include <memory>

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

class DelayMainThread;
class SceneObject;

// One delayed action of DelayMainThread: the action, its remaining delay and
// argument, and the scene object that counts it down. Records are made on
// the main thread only (an Object's construction is not thread-safe), when
// the dispatcher gives a newly added action its object.
class DelayParam : public Object {
    CS_OBJECT(DelayParam)

    std::function<void(const Value&)> func;
    float Time = 0;  // seconds left
    Value Parament;
    int Lv = 0;
    Handle<DelayMainThread> Root;
    Handle<SceneObject> Ins;

private:
    friend class DelayMainThread;
    // Position in the owner's active list while the record is in it.
    std::list<std::shared_ptr<DelayParam>>::iterator _activeSlot;
    bool _inActiveList = false;
};

}  // namespace cs

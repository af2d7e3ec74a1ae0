#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/Component.h"
#include "engine/Value.h"
#include "schedule/InvokeObjScript.h"

namespace cs {

class SceneObject;

// Named, owner-scoped timed calls. Each invocation runs on a copy of the
// template object, kept under the manager's own object, and is registered
// under its owner's key and an id; starting one with the same owner and id
// replaces it. One live instance, placed in the scene. Main thread only.
class TimeInvokeMgr : public Component {
    CS_OBJECT(TimeInvokeMgr)

    // Owner key -> invocation id -> timer.
    using RootTable = std::map<int64_t, std::map<std::string, Handle<InvokeObjScript>>>;

    static TimeInvokeMgr* ins();

    // The owner key of an object: an engine object's instance id, a script
    // object's identity (ScriptObject::Identity), an int as it is, a string
    // by its content, anything else by its address.
    static int64_t GetHashCode(const Value& scriptIns);

    // An empty id becomes the owner key in decimal.
    void StartInvoke(const Value& scriptIns, std::string id, float delayTime, float repeatingTime,
                     InvokeObjScript::Action action, ListPtr param);
    void StopInvoke(const Value& scriptIns) { StopInvoke(GetHashCode(scriptIns)); }
    void StopInvoke(int64_t scriptHashCode);
    void StopInvoke(const Value& scriptIns, const std::string& id) { StopInvoke(GetHashCode(scriptIns), id); }
    void StopInvoke(int64_t scriptHashCode, const std::string& id);
    void StopAll();
    // Stops every invocation whose action is a script function whose code is gone
    // (Callable::Expired); the count stopped.
    int StopExpired();

    const RootTable& GetRoot() const { return _root; }

    void Awake() override;
    void OnDestroy() override;

private:
    friend class InvokeObjScript;

    // Ends an invocation from its own timer: only that timer's entry goes,
    // never one that replaced it under the same id meanwhile.
    void StopInvokeSelf(InvokeObjScript& script);
    // Drops the timer's entry if the table still holds that very timer.
    void Forget(const InvokeObjScript& script);

    Handle<SceneObject> _invokePrefab;
    RootTable _root;
};

}  // namespace cs

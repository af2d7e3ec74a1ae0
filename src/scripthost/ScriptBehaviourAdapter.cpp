/*
 * Passes the engine's lifecycle calls on a component to the Lua methods of one script object. Bind
 * looks up the hook methods and stores them in a table indexed by Hook; the lifecycle overrides
 * then go through Deliver, which calls the stored method and logs what it throws. An enable or
 * disable that arrives before there is an instance is parked in _pending, and DeliverPending hands
 * it over from Start, or from Bind if Start has already run.
 */
#include "scripthost/ScriptBehaviourAdapter.h"

#include <fmt/format.h>

#include <utility>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "scripthost/LuaCore.h"

namespace cs {

namespace {

// paramCount leaves out the receiver, as FindMethod expects: OnApplicationPause(paused) counts as
// 1.
struct HookName {
    const char* name;
    int paramCount;
};
// In the order of Adaptor::Hook.
constexpr HookName kHooks[] = {
    {"Awake", 0},
    {"Start", 0},
    {"OnEnable", 0},
    {"OnDisable", 0},
    {"OnDestroy", 0},
    {"Update", 0},
    {"LateUpdate", 0},
    {"FixedUpdate", 0},
    {"OnApplicationPause", 1},
    {"OnApplicationFocus", 1},
};

}  // namespace

void ScriptBehaviourAdapter::Adaptor::Bind(ScriptObjectPtr instance, ScriptDomain* domain) {
    _instance = std::move(instance);
    _domain = domain;
    _core = domain ? domain->GetCore() : nullptr;
    // Clearing the table first means that a Bind which fails the next check leaves no methods of
    // an earlier instance behind.
    _methods = {};
    if (!Bound()) return;
    const std::string type = _instance->TypeName();
    const Value self(_instance);
    // Both fields are written before a hook can be delivered below, so script code may rely on
    // them from its first call.
    _domain->SetField(type, "sceneObject", Value(static_cast<const Object*>(&GetSceneObject())), self);
    _domain->SetField(type, "peer", Value(static_cast<const Object*>(this)), self);
    for (size_t hook = 0; hook < kHookCount; ++hook)
        _methods[hook] = _domain->FindMethod(type, kHooks[hook].name, kHooks[hook].paramCount);
    // Start ran without an instance and is not replayed; a component enabled, started and then
    // bound gets just its OnEnable here.
    if (_startSeen) DeliverPending();
}

bool ScriptBehaviourAdapter::Adaptor::Bound() const {
    // The domain's destructor clears the core's domain pointer, so the comparison fails once the
    // domain is gone. The check reads only the core, which is held shared, and does not
    // dereference _domain.
    return _instance && _domain && _core && _core->domain == _domain;
}

void ScriptBehaviourAdapter::Adaptor::Deliver(Hook hook, std::span<const Value> args) {
    if (!_methods[hook] || !Bound()) return;
    try {
        _domain->Call(*_methods[hook], Value(_instance), args);
    } catch (const std::exception& e) {
        Log::Error(fmt::format("{}.{}: {}", _instance->TypeName(), kHooks[hook].name, e.what()));
    }
}

void ScriptBehaviourAdapter::Adaptor::DeliverPending() {
    // The state is cleared before the call, so a second flush cannot deliver the same notification
    // again.
    switch (std::exchange(_pending, Pending::None)) {
        case Pending::Enabled:
            Deliver(kOnEnable);
            break;
        case Pending::Disabled:
            Deliver(kOnDisable);
            break;
        case Pending::None:
            break;
    }
}

void ScriptBehaviourAdapter::Adaptor::DeliverAwake() {
    Deliver(kAwake);
}

void ScriptBehaviourAdapter::Adaptor::Awake() {
    Deliver(kAwake);
}

void ScriptBehaviourAdapter::Adaptor::OnEnable() {
    // Tests for the instance rather than Bound(): with an instance whose domain has gone, Deliver
    // drops the call instead of parking it.
    if (_instance) {
        Deliver(kOnEnable);
    } else {
        _pending = Pending::Enabled;
    }
}

void ScriptBehaviourAdapter::Adaptor::OnDisable() {
    if (_instance) {
        Deliver(kOnDisable);
    } else {
        // An enable the script never saw is cancelled rather than followed by a disable.
        _pending = _pending == Pending::Enabled ? Pending::None : Pending::Disabled;
    }
}

void ScriptBehaviourAdapter::Adaptor::Start() {
    // Set even when no instance is there yet, since a later Bind reads it to decide whether to
    // flush at once.
    _startSeen = true;
    Deliver(kStart);
    if (_instance) DeliverPending();
}

void ScriptBehaviourAdapter::Adaptor::Update() {
    Deliver(kUpdate);
}

void ScriptBehaviourAdapter::Adaptor::FixedUpdate() {
    Deliver(kFixedUpdate);
}

void ScriptBehaviourAdapter::Adaptor::LateUpdate() {
    Deliver(kLateUpdate);
}

void ScriptBehaviourAdapter::Adaptor::OnDestroy() {
    Deliver(kOnDestroy);
}

void ScriptBehaviourAdapter::Adaptor::OnApplicationPause(bool paused) {
    // The span passed on points at this local, so it is valid only until Deliver returns.
    const Value arg(paused);
    Deliver(kOnApplicationPause, std::span<const Value>(&arg, 1));
}

void ScriptBehaviourAdapter::Adaptor::OnApplicationFocus(bool focused) {
    const Value arg(focused);
    Deliver(kOnApplicationFocus, std::span<const Value>(&arg, 1));
}

CS_REFLECT(ScriptBehaviourAdapter, "ScriptBehaviourAdapter",
           "Hosts script classes that derive from Component on scene objects") {
    (void)t;
}

CS_REFLECT(ScriptBehaviourAdapter::Adaptor, "ScriptBehaviourAdapter.Adaptor",
           "The native peer of a script component (its `peer` field)") {
    t.Base<Component>();
    t.Method("GetInstance", [](Adaptor& a) { return a.GetInstance(); });
    t.Method("GetSceneObject", [](Adaptor& a) { return &a.GetSceneObject(); });
    t.Method("StartRoutine", [](Adaptor& a, Routine routine) {
         return a.StartRoutine(std::move(routine));
     }).Args({"routine"});
    t.Method("StopRoutine", [](Adaptor& a, RoutineId id) { a.StopRoutine(id); }).Args({"id"});
    t.Method("StopAllRoutines", [](Adaptor& a) { a.StopAllRoutines(); });
}

}  // namespace cs

/*
 * Keeps a table from owner key to id to timer and runs the life of the timed calls through it.
 * StartInvoke turns the owner into a key, ends a timer already held under the same id, then builds
 * a timer object beneath the manager's own and records a handle to it. The StopInvoke overloads
 * take the entry out of the table before they destroy the timer, so code that runs during the
 * destruction no longer finds it there. A timer that ends itself comes in through StopInvokeSelf,
 * which relies on Forget to remove the right entry.
 */
#include "schedule/TimeInvokeMgr.h"

#include <functional>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Singleton.h"

namespace cs {

namespace {
SingletonSlot<TimeInvokeMgr> gIns;

// Turns an address into a key. It identifies the object only while that object lives, as a later
// one may be given the same address.
int64_t AddressOf(const void* p) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}
}  // namespace

TimeInvokeMgr* TimeInvokeMgr::ins() {
    return gIns.Get();
}

void TimeInvokeMgr::Awake() {
    gIns.Claim(this);
}

void TimeInvokeMgr::OnDestroy() {
    gIns.Release(this);
}

// All kinds share one number space, so owners of different kinds can meet on one key: nil, false
// and the integer 0 all give 0, while true and the integer 1 both give 1. Owners with equal keys
// share one set of ids, and stopping one stops the other's timers too.
int64_t TimeInvokeMgr::GetHashCode(const Value& scriptIns) {
    switch (scriptIns.GetKind()) {
        case Value::Kind::Nil:
            return 0;
        case Value::Kind::Bool:
            return scriptIns.AsBool() ? 1 : 0;
        case Value::Kind::Int:
            return scriptIns.AsInt();
        case Value::Kind::Float:
            // A float is hashed rather than converted, so 5.0 need not land on the key of the
            // integer 5.
            return static_cast<int64_t>(std::hash<double>{}(scriptIns.AsFloat()));
        case Value::Kind::String:
            return static_cast<int64_t>(std::hash<std::string>{}(scriptIns.AsString()));
        case Value::Kind::Bytes:
            // Bytes, lists, maps and callables count by identity: two lists with equal contents
            // are two owners.
            return AddressOf(scriptIns.AsBytesPtr().get());
        case Value::Kind::List:
            return AddressOf(scriptIns.AsListPtr().get());
        case Value::Kind::Map:
            return AddressOf(scriptIns.AsMapPtr().get());
        case Value::Kind::Object:
        case Value::Kind::Record: {
            const Object* o = scriptIns.AsObject();
            return o ? o->GetInstanceID() : 0;
        }
        case Value::Kind::Callable:
            return AddressOf(scriptIns.AsCallable().get());
        case Value::Kind::ScriptObject: {
            // Never the wrapper's address: a wrapper may be gone (and its
            // address reused) while the object's timers run.
            const ScriptObjectPtr& object = scriptIns.AsScriptObject();
            return object ? object->Identity() : 0;
        }
    }
    return 0;
}

void TimeInvokeMgr::StartInvoke(const Value& scriptIns, std::string id, float delayTime, float repeatingTime,
                                InvokeObjScript::Action action, ListPtr param) {
    const int64_t key = GetHashCode(scriptIns);
    // For the integer owner 42 an empty id becomes "42", so a second start without an id replaces
    // the first, and stopping id "42" ends it.
    if (id.empty()) id = std::to_string(key);
    // Creates the owner's inner map when this is its first invocation.
    auto& invokes = _root[key];
    if (auto it = invokes.find(id); it != invokes.end()) {
        if (InvokeObjScript* old = it->second.Get()) old->DestroyMe();
        invokes.erase(it);
    }
    // The timers live under the manager's object, so they last as long as it does.
    Engine& engine = Engine::Current();
    // The template is optional: without one, a bare object takes its place and gets its timer
    // component below.
    SceneObject* prefab = _invokePrefab.Get();
    SceneObject& timer = prefab ? engine.Instantiate(*prefab, &GetSceneObject())
                                : engine.CreateObject("TimeInvoke", &GetSceneObject());
    timer.SetActive(true);  // a template kept inactive in the scene still gives running copies
    // A template may already carry the timer component, with its own settings; a second one is
    // added to no object that has it.
    auto* script = timer.GetComponent<InvokeObjScript>();
    if (!script) script = &timer.AddComponent<InvokeObjScript>();
    // The id is passed as a copy because it is needed again as the table key on the next line. The
    // timer must hold the same key and id as the table, since Forget finds the entry by them.
    script->InitAndStart(key, delayTime, repeatingTime, std::move(action), std::move(param), id, this);
    invokes[id] = Handle<InvokeObjScript>(script);
}

void TimeInvokeMgr::StopInvoke(int64_t scriptHashCode) {
    auto it = _root.find(scriptHashCode);
    if (it == _root.end()) return;
    // The inner map is moved out and its entry erased before any timer is destroyed. The loop then
    // walks a local map that a call back into the manager cannot change, and a Forget for one of
    // these timers finds no owner and returns.
    auto invokes = std::move(it->second);
    _root.erase(it);
    for (auto& [id, script] : invokes)
        if (script) script->DestroyMe();
}

void TimeInvokeMgr::StopInvoke(int64_t scriptHashCode, const std::string& id) {
    auto owner = _root.find(scriptHashCode);
    if (owner == _root.end()) return;
    auto& invokes = owner->second;
    if (auto it = invokes.find(id); it != invokes.end()) {
        // The handle is copied first, because erasing the entry destroys the one in the map.
        Handle<InvokeObjScript> script = it->second;
        invokes.erase(it);
        if (script) script->DestroyMe();
    }
    if (invokes.empty()) _root.erase(owner);
}

// Takes the first owner afresh on each pass, since StopInvoke erases that owner's entry and would
// leave a kept iterator dangling.
void TimeInvokeMgr::StopAll() {
    while (!_root.empty()) StopInvoke(_root.begin()->first);
}

int TimeInvokeMgr::StopExpired() {
    // Keys and ids are copied out first and stopped in a second pass, because StopInvoke erases
    // from the very maps the search walks. Entries whose timer is already gone are passed over and
    // not counted.
    std::vector<std::pair<int64_t, std::string>> expired;
    for (const auto& [key, invokes] : _root)
        for (const auto& [id, script] : invokes)
            if (const InvokeObjScript* timer = script.Get(); timer && CallsExpired(timer->GetAction()))
                expired.emplace_back(key, id);
    for (const auto& [key, id] : expired) StopInvoke(key, id);
    return static_cast<int>(expired.size());
}

// The entry goes first, while the timer can still be asked for its key and id.
void TimeInvokeMgr::StopInvokeSelf(InvokeObjScript& script) {
    Forget(script);
    script.DestroyMe();
}

void TimeInvokeMgr::Forget(const InvokeObjScript& script) {
    auto owner = _root.find(script.GetScriptHashCode());
    if (owner == _root.end()) return;
    auto& invokes = owner->second;
    auto it = invokes.find(script.GetInvokeID());
    // The id alone is not enough. If timer A under (7, "x") was replaced by B, a late call for A
    // finds B's handle here and must leave it, or B would run on without an entry to stop it by.
    if (it == invokes.end() || it->second.Get() != &script) return;
    invokes.erase(it);
    if (invokes.empty()) _root.erase(owner);
}

CS_REFLECT(TimeInvokeMgr, "TimeInvokeMgr", "Named, owner-scoped timed calls (TimeInvokeMgr.ins)") {
    t.Base<Component>();
    t.Field("_invokePrefab", &TimeInvokeMgr::_invokePrefab);
    t.StaticProperty("ins", [] { return TimeInvokeMgr::ins(); }).Doc("The live instance, or nil");
    t.StaticMethod("GetHashCode", [](Value scriptIns) { return TimeInvokeMgr::GetHashCode(scriptIns); })
        .Doc("The key an owner is kept under (a script object, a native object, an integer or a string)",
             {"owner"});
    // A script's absent id arrives as nil and counts as empty.
    t.Method("StartInvoke",
             [](TimeInvokeMgr& m, Value scriptIns, Value id, float delayTime, float repeatingTime,
                InvokeObjScript::Action action, ListPtr param) {
                 // Any id that is not a string, a number included, is treated as empty and so
                 // becomes the owner key in decimal.
                 m.StartInvoke(scriptIns, id.IsString() ? id.AsString() : std::string(), delayTime,
                               repeatingTime, std::move(action), std::move(param));
             })
        .Doc(
            "Calls action(param) after delay seconds, then every period seconds (a negative period: once; "
            "0: every frame); replaces the owner's invocation of the same id",
            {"owner", "id", "delay", "period", "action", "param"});
    // An int owner is a hash code already (its hash is itself), so one entry serves both forms.
    t.Method("StopInvoke", [](TimeInvokeMgr& m, Value owner) {
         m.StopInvoke(owner);
     }).Doc("Stops the owner's invocations (only the one of that id, given one)", {"owner"});
    t.Method("StopInvoke", [](TimeInvokeMgr& m, Value owner, std::string id) {
         m.StopInvoke(owner, id);
     }).Args({"owner", "id"});
    t.Method("StopAll", &TimeInvokeMgr::StopAll).Doc("Stops every invocation");
}

}  // namespace cs

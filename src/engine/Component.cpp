/*
 * Drives a component through its lifecycle hooks and tells the engine when it may run per-frame
 * work. Activate, RunStart, Deactivate and RunDestroy each set their flag before calling the hook,
 * so a hook that changes the component's state again does not make itself run twice. After each
 * change to a flag that IsRunnable reads, SyncRunnable passes the result to the engine.
 */
#include "engine/Component.h"

#include <fmt/format.h>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace cs {

namespace {
// Lifecycle hooks never let an exception out into the frame loop.
template <class Fn>
void Guarded(Component& c, const char* hook, Fn fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Log::Exception(fmt::format("{} in {}.{} of {}", e.what(), c.GetType().Name(), hook, c.GetName()));
    }
}
}  // namespace

Component::~Component() {
    // There may be no current engine any more when the component dies, hence TryCurrent.
    if (Engine* engine = Engine::TryCurrent()) engine->Unregister(*this);
}

Transform& Component::GetTransform() const { return _owner->GetTransform(); }

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    // Without an owner, or on an inactive object, only the flag changes; Activate reads it later.
    if (!_owner || !_owner->IsActiveInHierarchy()) return;
    if (enabled) {
        Activate();
    } else {
        Deactivate();
    }
}

void Component::Activate() {
    if (IsDestroying()) return;
    if (!_awoken) {
        _awoken = true;
        // Awake runs even when the component is disabled; only OnEnable and Start depend on
        // _enabled.
        Guarded(*this, "Awake", [this] { Awake(); });
        // Awake may have destroyed the component or deactivated its object, in which case OnEnable
        // must not follow.
        if (IsDestroying() || !_owner->IsActiveInHierarchy()) return;
    }
    if (_enabled && !_enabledNotified) {
        _enabledNotified = true;
        SyncRunnable();
        if (!_started) Engine::Current().QueueStart(*this);
        Guarded(*this, "OnEnable", [this] { OnEnable(); });
    }
}

void Component::Deactivate() {
    // Pairs the hooks: OnDisable runs only after a matching OnEnable.
    if (!_enabledNotified) return;
    _enabledNotified = false;
    SyncRunnable();
    Guarded(*this, "OnDisable", [this] { OnDisable(); });
}

void Component::RunStart() {
    // Set before the hook, so a component whose Start throws a standard exception is still started
    // and gets its updates.
    _started = true;
    SyncRunnable();
    Guarded(*this, "Start", [this] { Start(); });
}

void Component::MarkDestroying() {
    // Must come first, because IsRunnable reads the destroying state.
    Object::MarkDestroying();
    SyncRunnable();
}

void Component::SyncRunnable() {
    if (Engine* engine = Engine::TryCurrent()) engine->SetRunnable(*this, IsRunnable());
}

void Component::RunDestroy() {
    // Gives OnDisable before OnDestroy. A component that never awoke gets neither, and a second
    // call does nothing.
    Deactivate();
    if (_awoken && !_destroyNotified) {
        _destroyNotified = true;
        Guarded(*this, "OnDestroy", [this] { OnDestroy(); });
    }
}

RoutineId Component::StartRoutine(Routine routine) {
    // A component being destroyed starts nothing and returns 0.
    if (IsDestroying()) return 0;
    return Engine::Current().Routines().Start(this, std::move(routine));
}

void Component::StopRoutine(RoutineId id) { Engine::Current().Routines().Stop(id); }

void Component::StopAllRoutines() { Engine::Current().Routines().StopAll(this); }

CS_REFLECT(Component, "Component",
           "A behaviour on a scene object, with the engine's lifecycle; script components derive from it") {
    t.Base<Object>();
    t.Property("enabled", &Component::IsEnabled, &Component::SetEnabled)
        .Doc("Whether the engine runs its per-frame hooks");
    t.Property("isActiveAndEnabled", &Component::IsActiveAndEnabled)
        .Doc("Enabled, on an object active in the hierarchy");
    t.Property("sceneObject", [](const Component& c) {
         return &c.GetSceneObject();
     }).Doc("The scene object it is on");
    t.Property("transform", [](const Component& c) {
         return &c.GetTransform();
     }).Doc("The transform of its scene object");
    t.Method("StopAllCoroutines", &Component::StopAllRoutines).Doc("Stops every routine running on it");
}

}  // namespace cs

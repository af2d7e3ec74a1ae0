#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/Object.h"
#include "engine/Routine.h"

namespace cs {

class SceneObject;
class Transform;

// A behaviour attached to a scene object. The engine calls the lifecycle
// hooks in this order: Awake (once, when the object first becomes active),
// OnEnable, Start (before the first Update), Update / FixedUpdate /
// LateUpdate every frame while enabled and active, OnDisable, OnDestroy.
class Component : public Object {
    CS_OBJECT(Component)

    Component() = default;
    ~Component() override;
    using FrameHookRoot = Component;

    SceneObject& GetSceneObject() const { return *_owner; }
    Transform& GetTransform() const;

    bool IsEnabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    // Enabled and on an object that is active in the hierarchy.
    bool IsActiveAndEnabled() const { return _enabledNotified; }
    bool HasAwoken() const { return _awoken; }
    bool HasStarted() const { return _started; }

    // Routines owned by this component: they end when it is destroyed.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

    template <class T>
    T* GetComponent() const;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}

private:
    friend class SceneObject;
    friend class Engine;

    // Lifecycle steps driven by the scene object and the engine.
    void Activate();
    void Deactivate();
    void RunStart();
    void RunDestroy();
    void MarkDestroying() override;
    // Started, enabled, active and not going: what the frame loop runs.
    bool IsRunnable() const { return _started && _enabledNotified && !IsDestroying(); }
    // Copies IsRunnable() into the engine's list entries; called on every change of its parts.
    void SyncRunnable();

    SceneObject* _owner = nullptr;
    bool _enabled = true;
    bool _awoken = false;
    bool _enabledNotified = false;
    bool _started = false;
    bool _destroyNotified = false;
    // Indexes in the engine's lists: all components, then those with Update, FixedUpdate, LateUpdate.
    size_t _engineSlot[4] = {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
};

}  // namespace cs

#include "engine/SceneObject.h"

namespace cs {
template <class T>
T* Component::GetComponent() const {
    return _owner->GetComponent<T>();
}
}  // namespace cs

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/Object.h"
#include "engine/RoutineScheduler.h"

namespace cs {

class Component;
class Scene;
class SceneObject;

// The clock of the frame loop.
struct FrameTime {
    double deltaTime = 0;          // length of the current frame
    double time = 0;               // sum of all frame lengths so far
    double fixedDeltaTime = 0.02;  // length of one fixed step
    double fixedTime = 0;          // time of the last fixed step
    double maximumDeltaTime = 1.0 / 3;  // a longer frame runs at most this many fixed seconds
    int64_t frameCount = 0;        // frames run so far
    double realtimeSinceStartup = 0;
    int targetFrameRate = 60;
};

// The engine: scenes, scene objects and their components, the frame loop,
// routines and deferred destruction. One engine is current at a time (the
// application's, or a test's); it destroys everything it owns when it goes.
class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;

    static Engine& Current();
    static Engine* TryCurrent();

    // One frame of `dt` seconds: pending starts, fixed steps, updates,
    // routines, late updates, end-of-frame routines, deferred destruction.
    void Tick(double dt);
    const FrameTime& GetTime() const { return _time; }
    // How long before the start of the current frame `moment` was, in seconds (negative when after).
    double SecondsBeforeFrame(std::chrono::steady_clock::time_point moment) const {
        return _time.realtimeSinceStartup - std::chrono::duration<double>(moment - _startClock).count();
    }
    void SetTargetFrameRate(int fps) { _time.targetFrameRate = fps; }
    void SetFixedDeltaTime(double dt) { _time.fixedDeltaTime = dt; }
    // Called once per frame before any component runs (engine services poll here).
    void AddFrameHook(std::function<void()> hook) { _frameHooks.push_back(std::move(hook)); }

    // Scenes.
    Scene& CreateScene(std::string name);
    Scene* GetActiveScene() const { return _activeScene; }
    void SetActiveScene(Scene& scene) { _activeScene = &scene; }
    // Objects moved here survive single scene loads.
    Scene& KeepAliveScene() const { return *_keepAlive; }
    void KeepAlive(SceneObject& object);
    // Destroys the scene's objects at once and removes it.
    void UnloadScene(Scene& scene);
    // Unloads every scene but the keep-alive one (what a single load does first).
    void UnloadAllScenes();
    std::vector<Scene*> GetScenes() const;
    Scene* FindScene(std::string_view name) const;
    // Attach a tree built detached (a scene file, a template being read):
    // it wakes now when its new place is active.
    SceneObject& AddRoot(Scene& scene, std::unique_ptr<SceneObject> root);
    SceneObject& AddChild(SceneObject& parent, std::unique_ptr<SceneObject> child);
    // Moves the root of `object`, with its whole tree, to the end of `scene`'s roots.
    void MoveToScene(SceneObject& object, Scene& scene);

    // Objects.
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
    // Copies a template or a live object with its whole tree and components.
    // References between objects of the copied tree point into the copy;
    // references outside it are kept.
    SceneObject& Instantiate(const SceneObject& source, SceneObject* parent = nullptr);
    // Destruction is deferred to the end of the frame (of the object and its tree).
    void Destroy(Object* object);
    // Destroys at once: for engine shutdown, scene unloads and tests.
    void DestroyImmediate(Object* object);
    // An active object by name, or by path from a root ("Canvas/Panel").
    SceneObject* Find(std::string_view nameOrPath) const;
    Component* FindObjectOfType(const TypeInfo& type, bool includeInactive = false) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        return static_cast<T*>(FindObjectOfType(T::StaticType(), includeInactive));
    }

    // Assets (pictures, sounds, texts, templates) belong to the engine's
    // asset store until destroyed; Destroy works on them too.
    template <class T>
    T& CreateAsset() {
        auto asset = std::make_unique<T>();
        T& ref = *asset;
        AdoptAsset(std::move(asset));
        return ref;
    }
    Object& AdoptAsset(std::unique_ptr<Object> asset);
    bool IsAsset(const Object* object) const { return object && _assets.count(object->GetInstanceID()) > 0; }

    // Sent to every active and enabled component.
    void SendApplicationPause(bool paused);
    void SendApplicationFocus(bool focused);

    RoutineScheduler& Routines() { return _routines; }

private:
    friend class Component;
    friend class SceneObject;

    // A component in one of the frame lists, with a copy of its IsRunnable()
    // so the loop reads the list alone until it calls a component.
    struct FrameEntry {
        Component* component;
        bool runnable;
    };

    void Register(Component& component);
    void QueueStart(Component& component);
    void Unregister(Component& component);
    void SetRunnable(Component& component, bool runnable);
    // Runs `fn` for each component registered before the call that is
    // started, enabled and active; exceptions are logged, never passed on.
    template <class Fn>
    void ForEachRunning(std::vector<FrameEntry>& list, Fn fn);
    void RunPendingStarts();
    void DestroyPending();
    void DestroyNow(SceneObject& object);
    void NotifyDestroy(SceneObject& object, std::unordered_set<const Object*>& owners);
    void Remove(const std::vector<ObjectRef>& objects);
    void DestroyNow(Component& component);

    FrameTime _time;
    double _fixedAccumulator = 0;
    std::chrono::steady_clock::time_point _startClock;
    std::vector<std::unique_ptr<Scene>> _scenes;
    Scene* _keepAlive = nullptr;
    Scene* _activeScene = nullptr;
    // Components in creation order (all of them, then those with each frame
    // hook); an empty entry where one was removed, compacted at the end of a frame.
    std::vector<FrameEntry> _components[4];
    std::vector<ObjectRef> _pendingDestroy;
    std::unordered_map<int64_t, std::unique_ptr<Object>> _assets;
    std::vector<ObjectRef> _pendingStart;
    bool _componentsHoled = false;
    std::vector<std::function<void()>> _frameHooks;
    RoutineScheduler _routines;
    bool _shuttingDown = false;
};

}  // namespace cs

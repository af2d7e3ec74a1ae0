/*
 * Runs the object world: it owns the scenes and assets, lets one engine at a time exist as the
 * current one, and advances everything once per Tick(). A tick runs the frame hooks, pending
 * starts, fixed steps, updates, routines, late updates and end-of-frame routines, then frees what
 * was queued for destruction. Components sit in four flat lists that the frame passes walk; each
 * component remembers its slot in them, so list and slots must change together. Destruction marks
 * and notifies a tree first, stops the routines it owns, and only then frees memory.
 */
#include "engine/Engine.h"

#include <fmt/format.h>

#include <cassert>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "engine/Component.h"
#include "engine/HttpClient.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace cs {

namespace {
Engine* gCurrent = nullptr;
// Slack for rounding in the accumulated time: with a step of 0.02, an accumulator at
// 0.0199999999999 still counts as a full step.
constexpr double kTimeEpsilon = 1e-9;
// Destroy callbacks may queue more objects. The bound keeps a callback that always queues another
// from hanging the frame; what is left stays queued for the next DestroyPending().
constexpr int kMaxDestroyRounds = 64;

// Components are allocated one by one and lie anywhere in the heap, so the
// frame loop asks for each one's memory this many entries before it calls it.
constexpr size_t kPrefetchAhead = 16;

// Fetches the lines a frame hook needs first: the one with the vtable pointer
// and the one where the derived type's own fields begin.
inline void PrefetchComponent(const Component* c) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(c);
    // For a type without fields of its own this address lies past the object, which is harmless
    // because a prefetch is a hint and does not fault.
    __builtin_prefetch(reinterpret_cast<const char*>(c) + sizeof(Component));
#else
    (void)c;
#endif
}

// Points object references inside a copied tree at their copies; lists and
// maps are copied so a copy never shares a container with its source.
Value Remap(const Value& v, const std::unordered_map<const Object*, Object*>& copies) {
    switch (v.GetKind()) {
        case Value::Kind::Object: {
            auto it = copies.find(v.AsObject());
            // A reference to something outside the copied tree is not in the map and keeps
            // pointing at the original.
            return it == copies.end() ? v : Value(static_cast<const Object*>(it->second));
        }
        case Value::Kind::List: {
            List items;
            for (const Value& e : v.AsList()) items.push_back(Remap(e, copies));
            return Value::MakeList(std::move(items));
        }
        case Value::Kind::Map: {
            Map items;
            // Keys are taken over as they are; only the values are remapped.
            for (const auto& [k, e] : v.AsMap()) items.emplace(k, Remap(e, copies));
            return Value::MakeMap(std::move(items));
        }
        default: return v;
    }
}
}  // namespace

Engine::Engine() : _startClock(std::chrono::steady_clock::now()) {
    // Throwing here leaves gCurrent at the running engine, since the destructor of an object whose
    // constructor threw does not run.
    if (gCurrent) throw std::logic_error("only one engine may exist at a time");
    gCurrent = this;
    Log::SetMainThread();
    _scenes.push_back(std::make_unique<Scene>());
    // This scene stays first in _scenes for the engine's whole life; UnloadScene() relies on that
    // when it picks a new active scene.
    _keepAlive = _scenes.back().get();
    _keepAlive->SetName("KeepAlive");
    _activeScene = &CreateScene("Main");
    // Hooks run at the head of Tick(), so both of these are done before any component runs in that
    // frame.
    AddFrameHook([] { Log::FlushWorkerLines(); });
    AddFrameHook([] { HttpClient::Instance().Poll(); });
}

Engine::~Engine() {
    // Lines the workers wrote during the last frame still reach the listeners.
    Log::FlushWorkerLines();
    _shuttingDown = true;
    _routines.StopEverything();
    // DestroyNow() takes the root out of _roots, which is what ends the inner loop. gCurrent is
    // still set here, so destroy callbacks can call Current().
    for (auto& scene : _scenes)
        while (!scene->_roots.empty()) DestroyNow(*scene->_roots.back());
    DestroyPending();
    // Destroy callbacks may have started routines again after the first stop.
    _routines.StopEverything();
    _scenes.clear();
    _assets.clear();
    Log::StopWorkerQueue();
    gCurrent = nullptr;
}

Engine& Engine::Current() {
    if (!gCurrent) throw std::logic_error("no engine is running");
    return *gCurrent;
}

Engine* Engine::TryCurrent() { return gCurrent; }

void Engine::Register(Component& component) {
    const uint8_t hooks = component.GetType().FrameHooks();
    // List 0 takes every component and its mask is not tested; lists 1 to 3 hold only those whose
    // type has the matching hook. The order is fixed: Tick() and the application messages address
    // the lists by these numbers.
    const uint8_t lists[4] = {1, TypeInfo::kUpdate, TypeInfo::kFixedUpdate, TypeInfo::kLateUpdate};
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !(hooks & lists[i])) continue;
        component._engineSlot[i] = _components[i].size();
        // The runnable flag is a copy, so a pass can skip an entry without touching the
        // component's memory. SetRunnable() has to keep it in step.
        _components[i].push_back({&component, component.IsRunnable()});
    }
}

void Engine::Unregister(Component& component) {
    for (int i = 0; i < 4; ++i) {
        size_t& slot = component._engineSlot[i];
        // A slot of SIZE_MAX fails the range test, so lists the component is no longer in are
        // passed over and a second call does nothing.
        if (slot < _components[i].size() && _components[i][slot].component == &component) {
            // The entry is blanked, not erased, because a pass may be walking this list and later
            // components' slots are indexes into it. Tick() closes the holes at the end of the
            // frame.
            _components[i][slot] = {nullptr, false};
            _componentsHoled = true;
        }
        slot = SIZE_MAX;
    }
}

// Must be called whenever IsRunnable() changes for a registered component; otherwise passes act on
// the old state, and the assert in ForEachRunning() fires in debug builds.
void Engine::SetRunnable(Component& component, bool runnable) {
    for (int i = 0; i < 4; ++i) {
        const size_t slot = component._engineSlot[i];
        if (slot < _components[i].size() && _components[i][slot].component == &component)
            _components[i][slot].runnable = runnable;
    }
}

// Held as a reference, not a pointer, so a component freed before its start resolves to null in
// RunPendingStarts().
void Engine::QueueStart(Component& component) { _pendingStart.push_back(component.Ref()); }

template <class Fn>
void Engine::ForEachRunning(std::vector<FrameEntry>& list, Fn fn) {
    // `fn` may add components (the list may move) or change any component's
    // state, so the entry is read afresh right before each call.
    const size_t count = list.size();
    // The count is taken once: components added during the pass wait for the next one. Entries do
    // not disappear meanwhile, since Unregister() only blanks them.
    for (size_t i = 0; i < count; ++i) {
        if (i + kPrefetchAhead < list.size()) {
            const FrameEntry& ahead = list[i + kPrefetchAhead];
            if (ahead.runnable) PrefetchComponent(ahead.component);
        }
        const FrameEntry entry = list[i];
        assert(entry.runnable == (entry.component && entry.component->IsRunnable()));
        if (!entry.runnable) continue;
        Component* c = entry.component;
        // An exception from one component is logged and the pass goes on with the next.
        try {
            fn(*c);
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("{} in {} of {}", e.what(), c->GetType().Name(), c->GetName()));
        }
    }
}

void Engine::RunPendingStarts() {
    std::vector<ObjectRef> starting;
    // Starts queued by a RunStart() below land in the emptied list and run in the next Tick().
    starting.swap(_pendingStart);
    for (const ObjectRef& ref : starting) {
        auto* c = static_cast<Component*>(ref.Get());
        // An entry that fails these tests is dropped, not put back, so a component disabled before
        // its start needs another QueueStart().
        if (c && !c->_started && c->_enabledNotified && !c->IsDestroying()) c->RunStart();
    }
}

void Engine::Tick(double dt) {
    _time.frameCount++;
    _time.deltaTime = dt;
    _time.time += dt;
    _time.realtimeSinceStartup =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - _startClock).count();

    // A hook may add hooks (they run from the next frame on), so each runs from a copy.
    for (size_t i = 0, n = _frameHooks.size(); i < n; ++i) {
        const std::function<void()> hook = _frameHooks[i];
        hook();
    }
    RunPendingStarts();

    // Caps the catch-up after a long frame: with a maximum of 0.1 and a step of 0.02, a dt of 0.5
    // adds only 0.1, about five steps. _time.time above still advances by the full dt.
    _fixedAccumulator += std::min(dt, _time.maximumDeltaTime);
    // Whole steps are used up and the rest carries over: dt 0.05 with a step of 0.02 runs two
    // steps and leaves 0.01. A step of 0 or less runs none, as the loop would otherwise not end.
    while (_fixedAccumulator + kTimeEpsilon >= _time.fixedDeltaTime && _time.fixedDeltaTime > 0) {
        _fixedAccumulator -= _time.fixedDeltaTime;
        _time.fixedTime += _time.fixedDeltaTime;
        ForEachRunning(_components[2], [](Component& c) { c.FixedUpdate(); });
    }

    ForEachRunning(_components[1], [](Component& c) { c.Update(); });
    // Routines resume between the two passes, so LateUpdate() sees what they changed in this
    // frame.
    _routines.ResumeFrame(_time.frameCount, _time.time);
    ForEachRunning(_components[3], [](Component& c) { c.LateUpdate(); });
    _routines.ResumeEndOfFrame(_time.frameCount);
    // Objects queued by Destroy() during the frame stay in memory until here.
    DestroyPending();

    if (_componentsHoled) {
        for (int list = 0; list < 4; ++list) {
            // Erasing keeps the call order but shifts entries, so every slot is rewritten: in [A,
            // hole, B], B moves from 2 to 1. This has to wait until the frame's passes over the
            // lists are done.
            std::erase_if(_components[list], [](const FrameEntry& e) { return !e.component; });
            for (size_t i = 0; i < _components[list].size(); ++i)
                _components[list][i].component->_engineSlot[list] = i;
        }
        _componentsHoled = false;
    }
}

Scene& Engine::CreateScene(std::string name) {
    _scenes.push_back(std::make_unique<Scene>());
    _scenes.back()->SetName(std::move(name));
    // Scenes are held by pointer, so this reference survives later growth of _scenes. The new
    // scene does not become the active one by itself.
    return *_scenes.back();
}

void Engine::KeepAlive(SceneObject& object) {
    // The whole tree moves, even when a child was passed. A tree that is in no scene is left
    // alone.
    SceneObject& root = object.GetRoot();
    if (root._scene == _keepAlive) return;
    Scene* from = root._scene;
    if (!from) return;
    _keepAlive->AdoptRoot(from->DetachRoot(root), -1);
}

void Engine::UnloadScene(Scene& scene) {
    if (&scene == _keepAlive) return;
    while (!scene._roots.empty()) DestroyNow(*scene._roots.back());
    std::erase_if(_scenes, [&](auto& s) { return s.get() == &scene; });
    // With more than one scene left, the last cannot be the keep-alive scene, which is first. With
    // none left the active scene is null until CreateObject() or Instantiate() makes a new "Main".
    if (_activeScene == &scene) _activeScene = _scenes.size() > 1 ? _scenes.back().get() : nullptr;
}

void Engine::UnloadAllScenes() {
    // Collected beforehand because UnloadScene() erases from _scenes.
    std::vector<Scene*> scenes;
    for (auto& s : _scenes)
        if (s.get() != _keepAlive) scenes.push_back(s.get());
    for (Scene* s : scenes) UnloadScene(*s);
}

SceneObject& Engine::AddRoot(Scene& scene, std::unique_ptr<SceneObject> root) {
    SceneObject& ref = *root;
    scene.AdoptRoot(std::move(root), -1);
    // Activation comes after the tree is attached, since it depends on the parent's state and
    // components should wake in their final place.
    ref.UpdateActiveInHierarchy(ref.ParentActive());
    return ref;
}

SceneObject& Engine::AddChild(SceneObject& parent, std::unique_ptr<SceneObject> child) {
    SceneObject& ref = *child;
    parent.AdoptChild(std::move(child), -1);
    ref.UpdateActiveInHierarchy(ref.ParentActive());
    return ref;
}

void Engine::MoveToScene(SceneObject& object, Scene& scene) {
    SceneObject& root = object.GetRoot();
    Scene* from = root._scene;
    if (!from || from == &scene) return;
    scene.AdoptRoot(from->DetachRoot(root), -1);
    root.UpdateActiveInHierarchy(root.ParentActive());
}

std::vector<Scene*> Engine::GetScenes() const {
    // The keep-alive scene is left out here and in FindScene(), while Find() and
    // FindObjectOfType() do search it.
    std::vector<Scene*> scenes;
    for (auto& s : _scenes)
        if (s.get() != _keepAlive) scenes.push_back(s.get());
    return scenes;
}

Scene* Engine::FindScene(std::string_view name) const {
    for (auto& s : _scenes)
        if (s.get() != _keepAlive && s->GetName() == name) return s.get();
    return nullptr;
}

SceneObject& Engine::CreateObject(std::string name, SceneObject* parent) {
    auto object = std::make_unique<SceneObject>();
    object->SetName(std::move(name));
    SceneObject& ref = *object;
    if (parent) {
        parent->AdoptChild(std::move(object), -1);
    } else {
        if (!_activeScene) _activeScene = &CreateScene("Main");
        _activeScene->AdoptRoot(std::move(object), -1);
    }
    ref.UpdateActiveInHierarchy(ref.ParentActive());
    return ref;
}

SceneObject& Engine::Instantiate(const SceneObject& source, SceneObject* parent) {
    // Maps each source object and component to its copy. It must be complete before any field is
    // set, because a field may refer to an object further down the tree.
    std::unordered_map<const Object*, Object*> copies;
    std::vector<std::pair<const Component*, Component*>> components;

    // The copy is built detached, so nothing in it wakes before every field is set.
    auto copyTree = [&](const SceneObject& from, auto& self) -> std::unique_ptr<SceneObject> {
        auto to = std::make_unique<SceneObject>();
        to->SetName(from.GetName());
        to->_activeSelf = from._activeSelf;
        copies[&from] = to.get();
        for (auto& c : from._components) {
            // A new scene object already has its transform, so that one is reused and receives the
            // source's fields.
            Component* made = &c->GetType() == &Transform::StaticType() ? to->_transform
                                                                         : to->AddComponent(c->GetType());
            // Without a copy the component is not in the map, so references to it keep pointing at
            // the source's component.
            if (!made) continue;
            made->_enabled = c->_enabled;
            copies[c.get()] = made;
            components.emplace_back(c.get(), made);
        }
        for (auto& child : from._children) to->AdoptChild(self(*child, self), -1);
        return to;
    };
    std::unique_ptr<SceneObject> copy = copyTree(source, copyTree);

    for (auto [from, to] : components) {
        for (const FieldInfo* field : from->GetType().AllFields()) {
            // A field that cannot be set is logged and skipped; the copy is still made.
            std::string error = field->set(to, Remap(field->get(from), copies));
            if (!error.empty())
                Log::Warning(fmt::format("copy of {}.{}: {}", from->GetType().Name(), field->name, error));
        }
    }

    SceneObject& ref = *copy;
    if (parent) {
        parent->AdoptChild(std::move(copy), -1);
    } else {
        if (!_activeScene) _activeScene = &CreateScene("Main");
        _activeScene->AdoptRoot(std::move(copy), -1);
    }
    ref.UpdateActiveInHierarchy(ref.ParentActive());
    return ref;
}

void Engine::Destroy(Object* object) {
    // The mark is set at once while freeing waits, so a second call for the same object does not
    // queue it again.
    if (!object || object->IsDestroying()) return;
    if (auto* so = dynamic_cast<SceneObject*>(object)) {
        so->MarkTreeDestroying();
    } else if (auto* c = dynamic_cast<Component*>(object)) {
        if (c == &c->GetSceneObject().GetTransform()) {
            Log::Error(fmt::format("the transform of {} cannot be destroyed alone", c->GetName()));
            return;
        }
        c->MarkDestroying();
    } else if (IsAsset(object)) {
        object->MarkDestroying();
    } else {
        Log::Error(fmt::format("{} is not a scene object or component", object->GetType().Name()));
        return;
    }
    _pendingDestroy.push_back(object->Ref());
}

void Engine::DestroyImmediate(Object* object) {
    if (!object) return;
    if (auto* so = dynamic_cast<SceneObject*>(object)) {
        DestroyNow(*so);
    } else if (auto* c = dynamic_cast<Component*>(object)) {
        if (c != &c->GetSceneObject().GetTransform()) DestroyNow(*c);
    } else {
        // Erasing frees the asset right away; an id the store does not hold changes nothing.
        _assets.erase(object->GetInstanceID());
    }
}

void Engine::DestroyPending() {
    for (int round = 0; round < kMaxDestroyRounds && !_pendingDestroy.empty(); ++round) {
        std::vector<ObjectRef> pending;
        // Callbacks below may call Destroy(), which then fills the emptied queue for the next
        // round instead of the list being walked.
        pending.swap(_pendingDestroy);
        std::vector<ObjectRef> objects;
        std::unordered_set<const Object*> owners;
        for (const ObjectRef& ref : pending) {
            Object* o = ref.Get();
            if (auto* so = dynamic_cast<SceneObject*>(o)) {
                NotifyDestroy(*so, owners);
                // Scene objects are gathered so that Remove() can take a scene's roots out in one
                // pass; components and assets go at once.
                objects.push_back(ref);
            } else if (auto* c = dynamic_cast<Component*>(o)) {
                DestroyNow(*c);
            } else if (o) {
                _assets.erase(o->GetInstanceID());
            }
        }
        // Must come before Remove(): the set holds raw pointers to objects that are freed there.
        _routines.StopAll(owners);
        Remove(objects);
    }
}

Object& Engine::AdoptAsset(std::unique_ptr<Object> asset) {
    Object& ref = *asset;
    _assets.emplace(ref.GetInstanceID(), std::move(asset));
    return ref;
}

void Engine::DestroyNow(SceneObject& object) {
    std::unordered_set<const Object*> owners;
    NotifyDestroy(object, owners);
    _routines.StopAll(owners);
    Remove({object.Ref()});
}

// Disables the whole tree, then tells every component it goes; collects the
// owners whose routines end with it.
void Engine::NotifyDestroy(SceneObject& object, std::unordered_set<const Object*>& owners) {
    object.MarkTreeDestroying();
    object.UpdateActiveInHierarchy(false);
    auto notify = [&](SceneObject& o, auto& self) -> void {
        if (!owners.insert(&o).second) return;  // already went through with a destroyed ancestor
        // Indexes with the size read afresh, because RunDestroy() may add components and move the
        // array; the same goes for the children below.
        for (size_t i = 0; i < o._components.size(); ++i) {
            o._components[i]->RunDestroy();
            owners.insert(o._components[i].get());
        }
        for (size_t i = 0; i < o._children.size(); ++i) self(*o._children[i], self);
    };
    notify(object, notify);
}

// Frees destroyed objects: roots leave their scenes in one pass per scene,
// so a frame that destroys many roots stays linear.
void Engine::Remove(const std::vector<ObjectRef>& objects) {
    std::unordered_set<Scene*> scenes;
    for (const ObjectRef& ref : objects) {
        auto* o = static_cast<SceneObject*>(ref.Get());
        if (!o) continue;  // freed with a destroyed ancestor
        if (o->_parent) {
            // The subtree is freed at the end of this block, so a queued descendant that comes
            // later in the list resolves to null.
            std::unique_ptr<SceneObject> owned = o->DetachFromParent();
        } else if (o->_scene) {
            o->_freeing = true;
            scenes.insert(o->_scene);
        } else {
            _assets.erase(o->GetInstanceID());  // a template held by the asset store
        }
    }
    for (Scene* scene : scenes) {
        // Move the destroyed roots out first: their destructors may touch the scene.
        std::vector<std::unique_ptr<SceneObject>> gone;
        auto& roots = scene->_roots;
        // Stable, so the surviving roots keep their order.
        auto keep = std::stable_partition(roots.begin(), roots.end(), [](auto& r) { return !r->_freeing; });
        for (auto it = keep; it != roots.end(); ++it) {
            (*it)->_scene = nullptr;
            gone.push_back(std::move(*it));
        }
        // The moved-out entries are erased before `gone` frees the objects at the end of the loop
        // body, so destructors find no null roots.
        roots.erase(keep, roots.end());
    }
}

void Engine::DestroyNow(Component& component) {
    component.MarkDestroying();
    component.RunDestroy();
    _routines.StopAll(&component);
    // The component is freed on return, after its callback ran and its routines stopped.
    std::unique_ptr<Component> owned = component.GetSceneObject().DetachComponent(component);
}

SceneObject* Engine::Find(std::string_view nameOrPath) const {
    const bool isPath = nameOrPath.find('/') != std::string_view::npos;
    // front() is valid here, as a path contains at least one character. "/Player" is therefore
    // looked up as the path "Player", not searched for by name at every depth.
    if (isPath && nameOrPath.front() == '/') nameOrPath.remove_prefix(1);
    auto search = [&](SceneObject& o, auto& self) -> SceneObject* {
        // An inactive object hides its whole subtree from a search by name.
        if (!o.IsActiveInHierarchy()) return nullptr;
        if (o.GetName() == nameOrPath) return &o;
        for (auto& child : o._children)
            if (SceneObject* found = self(*child, self)) return found;
        return nullptr;
    };
    for (auto& scene : _scenes) {
        if (isPath) {
            SceneObject* found = scene->Find(nameOrPath);
            // An inactive match does not end the search; the next scene may hold an active object
            // at the same path.
            if (found && found->IsActiveInHierarchy()) return found;
            continue;
        }
        for (auto& root : scene->_roots)
            if (SceneObject* found = search(*root, search)) return found;
    }
    return nullptr;
}

Component* Engine::FindObjectOfType(const TypeInfo& type, bool includeInactive) const {
    for (auto& scene : _scenes)
        for (auto& root : scene->_roots)
            if (Component* c = root->GetComponentInChildren(type, includeInactive)) return c;
    return nullptr;
}

void Engine::SendApplicationPause(bool paused) {
    // List 0 holds every registered component, so this also reaches those without a frame hook,
    // provided they are runnable.
    ForEachRunning(_components[0], [paused](Component& c) { c.OnApplicationPause(paused); });
}

void Engine::SendApplicationFocus(bool focused) {
    ForEachRunning(_components[0], [focused](Component& c) { c.OnApplicationFocus(focused); });
}

}  // namespace cs

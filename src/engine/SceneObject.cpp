#include "engine/SceneObject.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Scene.h"
#include "engine/Transform.h"

namespace cs {

SceneObject::SceneObject() { _transform = &static_cast<Transform&>(Attach(std::make_unique<Transform>())); }

SceneObject::~SceneObject() {
    _children.clear();
    // Components go in reverse order so the transform is the last to go.
    while (!_components.empty()) _components.pop_back();
}

Scene* SceneObject::GetScene() const {
    const SceneObject* o = this;
    while (o->_parent) o = o->_parent;
    return o->_scene;
}

SceneObject& SceneObject::GetRoot() {
    SceneObject* o = this;
    while (o->_parent) o = o->_parent;
    return *o;
}

bool SceneObject::ParentActive() const {
    if (_parent) return _parent->_activeInHierarchy;
    return _scene && _scene->IsLoaded();
}

void SceneObject::SetActive(bool active) {
    if (_activeSelf == active) return;
    _activeSelf = active;
    UpdateActiveInHierarchy(ParentActive());
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
    const bool active = _activeSelf && parentActive;
    if (active == _activeInHierarchy) return;
    _activeInHierarchy = active;
    // A hook may add components, re-parent or deactivate this object: walk by
    // index and stop as soon as the state this pass set no longer holds.
    for (size_t i = 0; i < _components.size() && _activeInHierarchy == active; ++i) {
        if (active) {
            _components[i]->Activate();
        } else {
            _components[i]->Deactivate();
        }
    }
    if (_activeInHierarchy != active) return;
    std::vector<SceneObject*> children;
    for (auto& c : _children) children.push_back(c.get());
    for (SceneObject* child : children)
        if (child->_parent == this) child->UpdateActiveInHierarchy(_activeInHierarchy);
}

void SceneObject::MarkTreeDestroying() {
    MarkDestroying();
    for (auto& c : _components) c->MarkDestroying();
    for (auto& child : _children) child->MarkTreeDestroying();
}

bool SceneObject::IsChildOf(const SceneObject& ancestor) const {
    for (const SceneObject* p = _parent; p; p = p->_parent)
        if (p == &ancestor) return true;
    return false;
}

std::unique_ptr<SceneObject> SceneObject::DetachFromParent() {
    if (_parent) {
        auto& siblings = _parent->_children;
        auto it = std::find_if(siblings.begin(), siblings.end(), [this](auto& c) { return c.get() == this; });
        std::unique_ptr<SceneObject> self = std::move(*it);
        siblings.erase(it);
        _parent = nullptr;
        return self;
    }
    if (_scene) return _scene->DetachRoot(*this);
    return nullptr;
}

void SceneObject::AdoptChild(std::unique_ptr<SceneObject> child, int index) {
    child->_parent = this;
    child->_scene = nullptr;
    auto pos = index < 0 || index >= static_cast<int>(_children.size()) ? _children.end() : _children.begin() + index;
    _children.insert(pos, std::move(child));
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
    if (parent == _parent && (parent || _scene)) return;
    if (parent && (parent == this || parent->IsChildOf(*this))) {
        Log::Error(fmt::format("cannot make {} a child of its own descendant {}", GetName(), parent->GetName()));
        return;
    }
    const Vector3 world = _transform->GetPosition();
    Scene* scene = GetScene();
    std::unique_ptr<SceneObject> self = DetachFromParent();
    if (!self) return;  // an object under construction has no place to leave
    if (parent) {
        parent->AdoptChild(std::move(self), -1);
    } else {
        Scene* target = scene ? scene : Engine::Current().GetActiveScene();
        target->AdoptRoot(std::move(self), -1);
    }
    if (worldPositionStays) _transform->SetPosition(world);
    UpdateActiveInHierarchy(ParentActive());
}

SceneObject* SceneObject::GetChild(size_t index) const {
    return index < _children.size() ? _children[index].get() : nullptr;
}

int SceneObject::GetSiblingIndex() const {
    if (_parent) {
        for (size_t i = 0; i < _parent->_children.size(); ++i)
            if (_parent->_children[i].get() == this) return static_cast<int>(i);
        return 0;
    }
    return _scene ? _scene->IndexOf(*this) : 0;
}

void SceneObject::SetSiblingIndex(int index) {
    if (_parent) {
        SceneObject* parent = _parent;
        std::unique_ptr<SceneObject> self = DetachFromParent();
        parent->AdoptChild(std::move(self), index);
    } else if (_scene) {
        Scene* scene = _scene;
        scene->AdoptRoot(scene->DetachRoot(*this), index);
    }
}

SceneObject* SceneObject::Find(std::string_view path) const {
    if (path.empty()) return nullptr;
    const SceneObject* current = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        const SceneObject* next = nullptr;
        for (auto& c : current->_children)
            if (c->GetName() == name) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        current = next;
    }
    return const_cast<SceneObject*>(current);
}

std::string SceneObject::GetPath() const {
    std::string path = GetName();
    for (const SceneObject* p = _parent; p; p = p->_parent) path = p->GetName() + "/" + path;
    return path;
}

Component& SceneObject::Attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    c._owner = this;
    c.SetName(GetName());
    _components.push_back(std::move(component));
    Engine::Current().Register(c);
    if (_activeInHierarchy) c.Activate();
    return c;
}

Component* SceneObject::AddComponent(const TypeInfo& type) {
    if (!type.IsA(Component::StaticType()) || &type == &Transform::StaticType() || !type.CanCreate()) {
        Log::Error(fmt::format("cannot add a component of type {} to {}", type.Name(), GetName()));
        return nullptr;
    }
    std::unique_ptr<Object> made = type.Create();
    return &Attach(std::unique_ptr<Component>(static_cast<Component*>(made.release())));
}

std::unique_ptr<Component> SceneObject::DetachComponent(Component& component) {
    auto it = std::find_if(_components.begin(), _components.end(),
                           [&](auto& c) { return c.get() == &component; });
    if (it == _components.end()) return nullptr;
    std::unique_ptr<Component> c = std::move(*it);
    _components.erase(it);
    return c;
}

Component* SceneObject::GetComponent(const TypeInfo& type) const {
    for (auto& c : _components)
        if (c->IsA(type)) return c.get();
    return nullptr;
}

Component* SceneObject::GetComponentInChildren(const TypeInfo& type, bool includeInactive) const {
    if (!includeInactive && !_activeInHierarchy) return nullptr;
    if (Component* c = GetComponent(type)) return c;
    for (auto& child : _children)
        if (Component* c = child->GetComponentInChildren(type, includeInactive)) return c;
    return nullptr;
}

std::vector<Component*> SceneObject::GetComponentsInChildren(const TypeInfo& type, bool includeInactive) const {
    std::vector<Component*> found;
    auto visit = [&](const SceneObject& o, auto& self) -> void {
        if (!includeInactive && !o._activeInHierarchy) return;
        for (auto& c : o._components)
            if (c->IsA(type)) found.push_back(c.get());
        for (auto& child : o._children) self(*child, self);
    };
    visit(*this, visit);
    return found;
}

CS_REFLECT(SceneObject, "SceneObject",
           "An object in a scene: name, active flag, hierarchy, transform and components") {
    t.Base<Object>();
    t.Property("activeSelf", &SceneObject::IsActiveSelf).Doc("Its own active flag");
    t.Property("activeInHierarchy", &SceneObject::IsActiveInHierarchy)
        .Doc("Whether it and every parent are active");
    t.Property("transform", [](const SceneObject& o) {
         return &o.GetTransform();
     }).Doc("Its transform (its first component)");
    t.Property("parent", &SceneObject::GetParent).Doc("The parent object, or nil at the root");
    t.Property("childCount", &SceneObject::GetChildCount).Doc("How many children it has");
    t.Method("SetActive", &SceneObject::SetActive).Doc("Sets its own active flag", {"active"});
    t.Method("SetParent", [](SceneObject& o, SceneObject* parent) { o.SetParent(parent); })
        .Doc(
            "Moves it under another object (nil: to the root); `worldPositionStays` keeps its place on "
            "screen",
            {"parent"});
    t.Method("SetParent", [](SceneObject& o, SceneObject* parent, bool stays) {
         o.SetParent(parent, stays);
     }).Args({"parent", "stays"});
    // A copy of a template (or of any object) under `parent`, as the engine copies templates; nil for nil.
    t.StaticMethod("Instantiate",
                   [](SceneObject* source, SceneObject* parent) -> SceneObject* {
                       return source ? &Engine::Current().Instantiate(*source, parent) : nullptr;
                   })
        .Doc("A copy of a template (or any object) under `parent` (may be nil); nil for nil",
             {"template", "parent"});
    t.Method("GetChild", &SceneObject::GetChild).Doc("The child at that index (from 0)", {"index"});
    t.Method("GetSiblingIndex", &SceneObject::GetSiblingIndex);
    t.Method("SetSiblingIndex", &SceneObject::SetSiblingIndex).Args({"index"});
    t.Method("SetAsFirstSibling", &SceneObject::SetAsFirstSibling);
    t.Method("SetAsLastSibling", &SceneObject::SetAsLastSibling);
    t.Method("Find", [](SceneObject& o, std::string path) {
         return o.Find(path);
     }).Doc("The descendant at a slash-separated path of names (\"Canvas/Panel/Button\"), or nil", {"path"});
    t.Method("GetComponent", [](SceneObject& o, std::string type) -> Component* {
         const TypeInfo* info = TypeRegistry::Instance().Find(type);
         return info ? o.GetComponent(*info) : nullptr;
     }).Doc("Its first component of that type (a type table or name), or nil", {"type"});
}

}  // namespace cs

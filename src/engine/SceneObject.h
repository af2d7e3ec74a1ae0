#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"

namespace cs {

class Component;
class Scene;
class Transform;

// An object in a scene: a name, an active flag, a place in the hierarchy, a
// transform (always its first component) and components.
class SceneObject final : public Object {
    CS_OBJECT(SceneObject)

    SceneObject();
    ~SceneObject() override;

    Transform& GetTransform() const { return *_transform; }

    // Activity: own flag, and whether it and all its parents are active.
    bool IsActiveSelf() const { return _activeSelf; }
    bool IsActiveInHierarchy() const { return _activeInHierarchy; }
    void SetActive(bool active);

    // Hierarchy. Roots belong to a scene; children to their parent.
    SceneObject* GetParent() const { return _parent; }
    Scene* GetScene() const;
    SceneObject& GetRoot();
    // Moves this object under `parent` (nullptr: a root of its scene). With
    // `worldPositionStays` the world position is kept, else the local one.
    void SetParent(SceneObject* parent, bool worldPositionStays = true);
    size_t GetChildCount() const { return _children.size(); }
    SceneObject* GetChild(size_t index) const;
    const std::vector<std::unique_ptr<SceneObject>>& Children() const { return _children; }
    bool IsChildOf(const SceneObject& ancestor) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling() { SetSiblingIndex(-1); }

    // A descendant by path of names ("ConsolePanel/HttpLogPanel/PageTxt"),
    // inactive objects included; nullptr when any step is missing.
    SceneObject* Find(std::string_view path) const;
    // The path of names from the root ("Canvas/Panel/Button").
    std::string GetPath() const;

    // Components.
    template <class T>
    T& AddComponent();
    Component* AddComponent(const TypeInfo& type);
    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }
    Component* GetComponent(const TypeInfo& type) const;
    template <class T>
    T* GetComponent() const {
        return static_cast<T*>(GetComponent(T::StaticType()));
    }
    // This object first, then its descendants depth-first.
    Component* GetComponentInChildren(const TypeInfo& type, bool includeInactive = false) const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        return static_cast<T*>(GetComponentInChildren(T::StaticType(), includeInactive));
    }
    std::vector<Component*> GetComponentsInChildren(const TypeInfo& type, bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Component* c : GetComponentsInChildren(T::StaticType(), includeInactive))
            out.push_back(static_cast<T*>(c));
        return out;
    }

private:
    friend class Engine;
    friend class Scene;
    friend class Component;

    Component& Attach(std::unique_ptr<Component> component);
    std::unique_ptr<Component> DetachComponent(Component& component);
    std::unique_ptr<SceneObject> DetachFromParent();
    void AdoptChild(std::unique_ptr<SceneObject> child, int index);
    // Brings the cached hierarchy flag up to date and runs the lifecycle
    // of every component whose state changed.
    void UpdateActiveInHierarchy(bool parentActive);
    bool ParentActive() const;
    void MarkTreeDestroying();

    Transform* _transform = nullptr;
    Scene* _scene = nullptr;  // set on roots only
    SceneObject* _parent = nullptr;
    std::vector<std::unique_ptr<SceneObject>> _children;
    std::vector<std::unique_ptr<Component>> _components;
    bool _activeSelf = true;
    bool _activeInHierarchy = false;
    bool _freeing = false;  // a destroyed root about to leave its scene
};

template <class T>
T& SceneObject::AddComponent() {
    return static_cast<T&>(Attach(std::make_unique<T>()));
}

}  // namespace cs

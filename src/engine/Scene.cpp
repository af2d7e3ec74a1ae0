/*
 * Keeps a scene's root objects in order, owns them and finds objects by path. AdoptRoot takes
 * ownership and sets the root's link to the scene; DetachRoot clears that link and gives ownership
 * back to the caller.
 */
#include "engine/Scene.h"

#include <algorithm>
#include <iterator>

#include "engine/Reflect.h"
#include "engine/SceneObject.h"

namespace cs {

// Defined here, where SceneObject is complete, as the header only declares it.
Scene::~Scene() = default;

SceneObject* Scene::Find(std::string_view path) const {
    if (path.empty()) return nullptr;
    size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    for (auto& root : _roots) {
        if (root->GetName() != rootName) continue;
        if (slash == std::string_view::npos) return root.get();
        // For "Canvas/Panel" the root Canvas is asked for "Panel". Roots may share a name, so a
        // miss goes on to the next one.
        if (SceneObject* found = root->Find(path.substr(slash + 1))) return found;
    }
    return nullptr;
}

void Scene::AdoptRoot(std::unique_ptr<SceneObject> root, int index) {
    root->_scene = this;
    root->_parent = nullptr;
    // With three roots, index 1 inserts before the second, while -1 or 3 appends.
    auto pos = index < 0 || index >= static_cast<int>(_roots.size()) ? _roots.end() : _roots.begin() + index;
    _roots.insert(pos, std::move(root));
}

std::unique_ptr<SceneObject> Scene::DetachRoot(SceneObject& root) {
    // Searched from the back: unloading a scene detaches its last root each time.
    auto rit = std::find_if(_roots.rbegin(), _roots.rend(), [&](auto& r) { return r.get() == &root; });
    if (rit == _roots.rend()) return nullptr;
    // A reverse iterator's base lies one past its element, hence the step back.
    auto it = std::prev(rit.base());
    std::unique_ptr<SceneObject> detached = std::move(*it);
    _roots.erase(it);
    detached->_scene = nullptr;
    return detached;
}

int Scene::IndexOf(const SceneObject& root) const {
    for (size_t i = 0; i < _roots.size(); ++i)
        if (_roots[i].get() == &root) return static_cast<int>(i);
    return -1;
}

CS_REFLECT(Scene, "Scene", "A loaded scene: its root objects") {
    t.Base<Object>();
    t.Property("isLoaded", &Scene::IsLoaded);
    t.Property("rootCount", [](const Scene& s) { return s.Roots().size(); });
}

}  // namespace cs

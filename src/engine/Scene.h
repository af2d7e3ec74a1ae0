#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/Object.h"

namespace cs {

class SceneObject;

// A loaded scene: an ordered set of root objects. The engine owns scenes.
class Scene final : public Object {
    CS_OBJECT(Scene)

    Scene() = default;
    ~Scene() override;

    const std::vector<std::unique_ptr<SceneObject>>& Roots() const { return _roots; }
    bool IsLoaded() const { return _loaded; }
    // A root by name, or an object by path from a root ("Canvas/Panel").
    SceneObject* Find(std::string_view path) const;

private:
    friend class Engine;
    friend class SceneObject;

    void AdoptRoot(std::unique_ptr<SceneObject> root, int index);
    std::unique_ptr<SceneObject> DetachRoot(SceneObject& root);
    int IndexOf(const SceneObject& root) const;

    std::vector<std::unique_ptr<SceneObject>> _roots;
    bool _loaded = true;
};

}  // namespace cs

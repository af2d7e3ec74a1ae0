#pragma once

#include <span>
#include <string>

namespace cs {

class Scene;
class SceneObject;

// Writes live trees as a cardsalon-tree document (docs/formats-content.md) that
// ObjectTreeReader reads back to the same objects, components and field values: every
// registered field of every component, references into the written trees as "$ref" paths,
// assets of the engine's asset store as "$asset" names. Values that cannot be written
// (references to other scene objects, functions, non-finite numbers) become null, with a warning.
class ObjectTreeWriter {
public:
    static std::string Write(std::span<const SceneObject* const> roots);
    static std::string Write(const SceneObject& root);
    static std::string Write(const Scene& scene);
};

}  // namespace cs

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cs {

class Object;
class SceneObject;

// Builds scene objects from a cardsalon-tree document (a scene or a template; the format is
// in docs/formats-content.md). The trees come back detached: every field is set and nothing
// has woken; the caller attaches them (Engine::AddRoot) or keeps them as templates.
// Unknown types and fields, bad values and unresolved references are warnings (logged, with
// the object's path) and are skipped; only a malformed document is an error.
class ObjectTreeReader {
public:
    // The asset a "$asset" entry names, or nullptr when there is none.
    using AssetResolver = std::function<Object*(const std::string& name)>;

    struct Options {
        std::string source;           // names the document in warnings: "Start.json"
        AssetResolver resolveAsset;   // unset: every "$asset" is unresolved
        bool applyOverrides = false;  // scene files: apply the FieldOverrides
    };

    struct Result {
        std::vector<std::unique_ptr<SceneObject>> roots;
        std::string error;  // set for a malformed document, which gives no objects
        std::vector<std::string> warnings;
        bool Ok() const { return error.empty(); }
    };

    static Result Read(std::string_view json, const Options& options);
};

}  // namespace cs

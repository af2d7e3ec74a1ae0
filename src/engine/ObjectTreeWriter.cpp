/*
 * Writes scene objects as the JSON tree document that ObjectTreeReader reads. The TreeWriter
 * constructor first walks all given roots and records a Place for every object and component;
 * WriteObject then recurses through the same trees, and Reference looks its targets up in that
 * index, so they may come later in the output. Values that cannot be expressed become null with a
 * logged warning, and the write goes on.
 */
#include "engine/ObjectTreeWriter.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace cs {

namespace {

using Json = nlohmann::ordered_json;

std::string EncodeBase64(const Bytes& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() is unsigned: size() - 2 would wrap to a huge number
    // for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kDigits[(n >> shift) & 63];
    }
    // One or two bytes are left over and are padded to four characters. The bytes 77 and 97 give
    // the digits 19, 22 and 4, so "TWE" and one '='; a single byte gives two digits and "==".
    if (const size_t rest = bytes.size() - i) {
        const uint32_t n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += rest == 2 ? kDigits[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Where an object of the written trees is, as a reference names it.
struct Place {
    std::string path;
    bool ambiguous = false;  // an earlier object has the same path: a reference would find that one
    std::string component;   // for components: the exact type name ...
    int index = 0;           // ... and how many components of that type come before it
};

class TreeWriter {
public:
    // insert reports false for a name already taken, which marks the second and later roots of
    // that name as ambiguous. The first keeps a clear path, as the reader's search stops at it.
    explicit TreeWriter(std::span<const SceneObject* const> roots) {
        std::set<std::string> rootNames;
        for (const SceneObject* root : roots) Index(*root, "", !rootNames.insert(root->GetName()).second);
    }

    Json WriteObject(const SceneObject& object) {
        Json node;
        node["name"] = object.GetName();
        node["active"] = object.IsActiveSelf();
        Json components = Json::array();
        for (auto& c : object.Components()) {
            // The reader finds component types by name in the registry, so an entry for an
            // unregistered type could not be read back.
            if (!c->GetType().IsRegistered()) {
                Log::Warning(
                    fmt::format("{}: a component of an unregistered type is not written", object.GetPath()));
                continue;
            }
            components.push_back(WriteComponent(*c));
        }
        node["components"] = std::move(components);
        Json children = Json::array();
        for (auto& child : object.Children()) children.push_back(WriteObject(*child));
        node["children"] = std::move(children);
        return node;
    }

private:
    // The ambiguous flag is handed down: if a path leads to an earlier object, every path that
    // continues it does too.
    void Index(const SceneObject& object, const std::string& parentPath, bool ambiguous) {
        const std::string path = parentPath.empty() ? object.GetName() : parentPath + "/" + object.GetName();
        // The reader splits paths at '/', so an object named "A/B" would be looked up as B below
        // A.
        ambiguous = ambiguous || object.GetName().find('/') != std::string::npos;
        _places[&object] = Place{path, ambiguous, {}, 0};
        std::unordered_map<const TypeInfo*, int> counts;
        // The index counts per exact type, as the reader does: components of types A, B, A get 0,
        // 0 and 1.
        for (auto& c : object.Components())
            _places[c.get()] = Place{path, ambiguous, c->GetType().Name(), counts[&c->GetType()]++};
        std::set<std::string> names;
        // Once the parent is ambiguous the name is not even inserted, which does no harm because
        // all its children are marked anyway.
        for (auto& child : object.Children())
            Index(*child, path, ambiguous || !names.insert(child->GetName()).second);
    }

    Json WriteComponent(const Component& c) {
        Json entry;
        entry["type"] = c.GetType().Name();
        // A transform gets no "enabled" entry; it is recognised by being the very component that
        // GetTransform returns.
        if (&c != &c.GetTransform()) entry["enabled"] = c.IsEnabled();
        Json fields = Json::object();
        for (const FieldInfo* field : c.GetType().AllFields()) {
            const std::string where =
                fmt::format("{}: {}.{}", c.GetSceneObject().GetPath(), c.GetType().Name(), field->name);
            fields[field->name] = ToJson(field->get(&c), where);
        }
        entry["fields"] = std::move(fields);
        return entry;
    }

    // Never fails: a kind without a JSON form becomes null, and `where` tells the log which field
    // it was. Lists and maps are converted element by element, so one such element does not cost
    // the rest.
    Json ToJson(const Value& v, const std::string& where) {
        switch (v.GetKind()) {
            case Value::Kind::Nil:
                return nullptr;
            case Value::Kind::Bool:
                return v.AsBool();
            case Value::Kind::Int:
                return v.AsInt();
            case Value::Kind::Float:
                // JSON has no notation for NaN or infinity.
                if (std::isfinite(v.AsFloat())) return v.AsFloat();
                Log::Warning(fmt::format("{}: {} is written as null", where, v.AsFloat()));
                return nullptr;
            case Value::Kind::String:
                return v.AsString();
            case Value::Kind::Bytes:
                // The wrapper lets the reader tell bytes from an ordinary string.
                return Json{{"$bytes", EncodeBase64(v.AsBytes())}};
            case Value::Kind::List: {
                Json items = Json::array();
                for (const Value& e : v.AsList()) items.push_back(ToJson(e, where));
                return items;
            }
            case Value::Kind::Map: {
                Json items = Json::object();
                for (const auto& [k, e] : v.AsMap()) items[k] = ToJson(e, where);
                return items;
            }
            case Value::Kind::Object:
                return Reference(v.AsObject(), where);
            default:
                Log::Warning(fmt::format("{}: a {} is written as null", where, v.KindName()));
                return nullptr;
        }
    }

    // The written trees are searched first, then the engine's assets; a target in neither becomes
    // null. An ambiguous path is still written, with a warning.
    Json Reference(const Object* o, const std::string& where) {
        if (!o) return nullptr;
        if (auto it = _places.find(o); it != _places.end()) {
            const Place& place = it->second;
            if (place.ambiguous)
                Log::Warning(fmt::format("{}: the path {:?} is not unique; the reference will find the first",
                                         where, place.path));
            Json ref{{"$ref", place.path}};
            if (!place.component.empty()) ref["component"] = place.component;
            // Left out for the first component of a type, since the reader takes a missing index
            // as 0.
            if (place.index > 0) ref["index"] = place.index;
            return ref;
        }
        if (Engine::Current().IsAsset(o)) return Json{{"$asset", o->GetName()}};
        Log::Warning(
            fmt::format("{}: {} is outside the written trees and is written as null", where, o->GetName()));
        return nullptr;
    }

    std::unordered_map<const Object*, Place> _places;
};

}  // namespace

std::string ObjectTreeWriter::Write(std::span<const SceneObject* const> roots) {
    TreeWriter writer(roots);
    Json objects = Json::array();
    for (const SceneObject* root : roots) objects.push_back(writer.WriteObject(*root));
    Json doc{{"format", "cardsalon-tree"}, {"version", 1}, {"objects", std::move(objects)}};
    // Strings may hold bytes that are not UTF-8: they are replaced rather than thrown about.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Only this subtree is indexed and its paths start at the root's own name, so a reference to its
// parent or a sibling counts as outside the written trees.
std::string ObjectTreeWriter::Write(const SceneObject& root) {
    const SceneObject* roots[] = {&root};
    return Write(roots);
}

// The pointers are borrowed from the scene for this call only.
std::string ObjectTreeWriter::Write(const Scene& scene) {
    std::vector<const SceneObject*> roots;
    for (auto& root : scene.Roots()) roots.push_back(root.get());
    return Write(roots);
}

}  // namespace cs

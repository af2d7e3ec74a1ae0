/*
 * Turns a JSON tree document into detached scene objects in two passes. Read parses the text under
 * a depth limit and checks the format, version and object list; BuildObject then recurses through
 * the nodes, making objects and components and noting each component with its JSON fields in
 * _made. Only when the last root is built does SetFields walk that list, convert the JSON to
 * Values and set them. The noted fields point into the parsed document, so it has to stay alive
 * and unchanged until SetFields returns.
 */
#include "engine/ObjectTreeReader.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/FieldOverrides.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/TypeInfo.h"

namespace cs {

namespace {

using Json = nlohmann::ordered_json;

// Bounds the nesting of objects and of values, so a hostile file cannot exhaust the stack.
constexpr int kMaxDepth = 128;
// Bounds the nesting the JSON parser accepts: deeper than any tree the reader builds (objects and
// values stop at kMaxDepth levels each), and shallow enough for what recurses over a JSON value
// (copies: an ordered_json object copies its members when it grows).
constexpr int kMaxJsonDepth = 4 * kMaxDepth;

// Padding is optional, and empty text gives empty Bytes. A character outside the standard
// alphabet, a space or line break included, fails the whole text.
std::optional<Bytes> DecodeBase64(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // Each character carries 6 bits, so four give three bytes and a rest of two or three gives one
    // or two more. A rest of one holds only 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int d = digit(c);
        if (d < 0) return std::nullopt;
        // Old bits are not cleared: the cast to uint8_t below drops those above the wanted byte.
        // For "TWE=", T=19 and W=22 make 1238 with count 12, and 1238 >> 4 is 77; E=4 then makes
        // 79236 with count 10, and 79236 >> 2 cut to 8 bits is 97. The last 2 bits are left
        // unused.
        bits = (bits << 6) | static_cast<uint32_t>(d);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

// A string member of a JSON object, or `fallback` when it is missing or not a string.
std::string StringOf(const Json& node, const char* key, std::string fallback = {}) {
    auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The state of one Read. Finished roots must be moved into the result before SetFields runs,
// because FindInTree looks for reference targets there.
class TreeBuilder {
public:
    TreeBuilder(const ObjectTreeReader::Options& options, ObjectTreeReader::Result& result)
        : _options(options), _result(result) {}

    std::unique_ptr<SceneObject> BuildObject(const Json& node, const std::string& parentPath, int depth);
    // Sets every field once all objects exist, so references may point anywhere in the tree.
    void SetFields();

private:
    // A component waiting for its fields. Both pointers are borrowed: the component belongs to its
    // scene object, and the fields belong to the parsed document.
    struct Made {
        Component* component;
        const Json* fields;  // nullptr when the file lists none
    };

    void Warn(const std::string& text);
    void AddComponent(SceneObject& object, const Json& entry, const std::string& path, size_t transformSlot,
                      bool& transformSeen);
    void SetField(Component& component, const std::string& field, const Json& value,
                  const std::string& where);
    std::optional<Value> ToValue(const Json& j, const std::string& where, int depth);
    std::optional<Value> Reference(const Json& j, const std::string& where);
    std::optional<Value> Asset(const Json& j, const std::string& where);
    SceneObject* FindInTree(std::string_view path) const;

    const ObjectTreeReader::Options& _options;
    ObjectTreeReader::Result& _result;
    std::vector<Made> _made;
};

// Each warning goes to the log and into the result, with the source name in front when there is
// one.
void TreeBuilder::Warn(const std::string& text) {
    std::string line = _options.source.empty() ? text : fmt::format("{}: {}", _options.source, text);
    Log::Warning(line);
    _result.warnings.push_back(std::move(line));
}

// Both early returns come before anything is added to _made, so the list never refers to an object
// that was dropped. Until the name is read the node has no path of its own, so those warnings give
// the parent's.
std::unique_ptr<SceneObject> TreeBuilder::BuildObject(const Json& node, const std::string& parentPath,
                                                      int depth) {
    const std::string& where = parentPath.empty() ? "(top)" : parentPath;
    if (!node.is_object()) {
        Warn(fmt::format("{}: an object entry must be a JSON object", where));
        return nullptr;
    }
    // Roots have depth 0, so depths 0 to 127 are built; a node at 128 is dropped together with
    // everything below it.
    if (depth >= kMaxDepth) {
        Warn(fmt::format("{}: objects nested deeper than {} levels are skipped", where, kMaxDepth));
        return nullptr;
    }
    auto object = std::make_unique<SceneObject>();
    object->SetName(StringOf(node, "name"));
    const std::string path = parentPath.empty() ? object->GetName() : parentPath + "/" + object->GetName();
    if (auto it = node.find("active"); it != node.end()) {
        if (it->is_boolean()) {
            object->SetActive(it->get<bool>());
        } else {
            Warn(fmt::format("{}: \"active\" must be true or false", path));
        }
    }

    // Every object has a transform, listed or not; overrides may target it either way.
    const size_t transformSlot = _made.size();
    // The slot is reserved before the components are read and filled in by AddComponent if a
    // Transform entry turns up. It is passed on as an index because later push_back calls may move
    // the vector's elements.
    _made.push_back({&object->GetTransform(), nullptr});
    bool transformSeen = false;
    if (auto it = node.find("components"); it != node.end()) {
        if (it->is_array()) {
            for (const Json& entry : *it) AddComponent(*object, entry, path, transformSlot, transformSeen);
        } else {
            Warn(fmt::format("{}: \"components\" must be a list", path));
        }
    }

    if (auto it = node.find("children"); it != node.end()) {
        if (it->is_array()) {
            // A child is complete with its own descendants before it is attached. A null result
            // has already been warned about, so the loop just goes on with the next sibling.
            for (const Json& child : *it)
                if (auto built = BuildObject(child, path, depth + 1))
                    Engine::Current().AddChild(*object, std::move(built));
        } else {
            Warn(fmt::format("{}: \"children\" must be a list", path));
        }
    }
    return object;
}

// A bad entry is skipped with a warning and the object keeps its other components. Field values
// are only noted here, since their references may name objects that are not built yet.
void TreeBuilder::AddComponent(SceneObject& object, const Json& entry, const std::string& path,
                               size_t transformSlot, bool& transformSeen) {
    if (!entry.is_object()) {
        Warn(fmt::format("{}: a component entry must be a JSON object", path));
        return;
    }
    const std::string typeName = StringOf(entry, "type");
    const TypeInfo* type = TypeRegistry::Instance().Find(typeName);
    if (!type) {
        Warn(fmt::format("{}: unknown component type {:?}", path, typeName));
        return;
    }
    Component* component = nullptr;
    // The object already has its transform, so this entry configures the existing one instead of
    // creating a component.
    if (type == &Transform::StaticType()) {
        if (transformSeen) {
            Warn(fmt::format("{}: a second Transform is skipped", path));
            return;
        }
        transformSeen = true;
        component = &object.GetTransform();
    } else if (type->IsA(Component::StaticType()) && type->CanCreate()) {
        component = object.AddComponent(*type);
    } else {
        Warn(fmt::format("{}: {} is not a component type", path, typeName));
        return;
    }

    if (auto it = entry.find("enabled"); it != entry.end()) {
        if (it->is_boolean()) {
            component->SetEnabled(it->get<bool>());
        } else {
            Warn(fmt::format("{}: {}: \"enabled\" must be true or false", path, typeName));
        }
    }
    const Json* fields = nullptr;
    if (auto it = entry.find("fields"); it != entry.end()) {
        if (it->is_object()) {
            fields = &*it;
        } else {
            Warn(fmt::format("{}: {}: \"fields\" must be a JSON object", path, typeName));
        }
    }
    // The transform is already listed, so only its fields are filled in; a second entry in _made
    // would make SetFields ask for its overrides twice.
    if (component == &object.GetTransform()) {
        _made[transformSlot].fields = fields;
    } else {
        _made.push_back({component, fields});
    }
}

// For each component the document's fields are set first and the overrides second, so an override
// wins when both name the same field. Components follow the order of _made, with an object's
// transform ahead of its other components.
void TreeBuilder::SetFields() {
    for (const Made& made : _made) {
        Component& c = *made.component;
        const std::string path = c.GetSceneObject().GetPath();
        const std::string& typeName = c.GetType().Name();
        if (made.fields)
            for (const auto& [name, value] : made.fields->items())
                SetField(c, name, value, fmt::format("{}: {}.{}", path, typeName, name));
        if (!_options.applyOverrides) continue;
        for (const FieldOverrides::Entry* entry : FieldOverrides::Instance().Take(path, typeName)) {
            const std::string where = fmt::format("{}: {}.{} (override)", path, typeName, entry->field);
            // With exceptions turned off, bad text gives a discarded value, so one broken override
            // is skipped and the rest still apply.
            const Json value = Json::parse(entry->valueJson, nullptr, false);
            if (value.is_discarded()) {
                Warn(fmt::format("{}: not a JSON value", where));
                continue;
            }
            SetField(c, entry->field, value, where);
        }
    }
}

// Sets one field from JSON, for document values and overrides alike. When any step fails, the
// problem is reported under `where` and the remaining fields are still tried.
void TreeBuilder::SetField(Component& component, const std::string& field, const Json& value,
                           const std::string& where) {
    const FieldInfo* info = component.GetType().FindField(field);
    if (!info || info->isStatic) {
        Warn(fmt::format("{}: no such field", where));
        return;
    }
    std::optional<Value> converted = ToValue(value, where, 0);
    // Every path in ToValue that returns nullopt has already warned, so nothing is added here.
    if (!converted) return;
    // The setter reports failure by returning a text; an empty one means success.
    const std::string error = info->set(&component, *converted);
    if (!error.empty()) Warn(fmt::format("{}: {}", where, error));
}

// Converts recursively. An empty optional means failure, while a Value() inside it is a real null
// that will be set. One bad element fails the whole list or map, so a field never receives a
// partly converted one.
std::optional<Value> TreeBuilder::ToValue(const Json& j, const std::string& where, int depth) {
    if (depth >= kMaxDepth) {
        Warn(fmt::format("{}: value nested deeper than {} levels", where, kMaxDepth));
        return std::nullopt;
    }
    switch (j.type()) {
        case Json::value_t::null:
            return Value();
        case Json::value_t::boolean:
            return Value(j.get<bool>());
        case Json::value_t::number_integer:
            return Value(j.get<int64_t>());
        case Json::value_t::number_unsigned: {
            const uint64_t u = j.get<uint64_t>();
            // Integers above 9223372036854775807 do not fit int64_t, and a plain cast would turn
            // them negative. They become doubles instead, which keeps the size but may lose the
            // lowest digits.
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return Value(static_cast<double>(u));
            return Value(static_cast<int64_t>(u));
        }
        case Json::value_t::number_float:
            return Value(j.get<double>());
        case Json::value_t::string:
            return Value(j.get<std::string>());
        case Json::value_t::array: {
            List items;
            for (const Json& e : j) {
                std::optional<Value> v = ToValue(e, where, depth + 1);
                if (!v) return std::nullopt;
                items.push_back(std::move(*v));
            }
            return Value::MakeList(std::move(items));
        }
        case Json::value_t::object: {
            // An object holding one of these keys is never read as a map. They are tried in the
            // order $ref, $asset, $bytes, and other keys beside the first match are ignored,
            // except "component" and "index" next to "$ref".
            if (j.contains("$ref")) return Reference(j, where);
            if (j.contains("$asset")) return Asset(j, where);
            if (auto it = j.find("$bytes"); it != j.end()) {
                std::optional<Bytes> bytes =
                    it->is_string() ? DecodeBase64(it->get<std::string>()) : std::nullopt;
                if (!bytes) Warn(fmt::format("{}: \"$bytes\" must be base64 text", where));
                return bytes ? std::optional<Value>(Value(std::move(*bytes))) : std::nullopt;
            }
            Map items;
            for (const auto& [key, e] : j.items()) {
                std::optional<Value> v = ToValue(e, where, depth + 1);
                if (!v) return std::nullopt;
                items.emplace(key, std::move(*v));
            }
            return Value::MakeMap(std::move(items));
        }
        default:
            Warn(fmt::format("{}: unsupported JSON value", where));
            return std::nullopt;
    }
}

// Resolves a path, and optionally a component on the object found there. A null "$ref" is a valid
// null value, but a path that leads nowhere is a failure, so the field is then left unset.
std::optional<Value> TreeBuilder::Reference(const Json& j, const std::string& where) {
    const Json& ref = j.at("$ref");
    if (ref.is_null()) return Value();
    if (!ref.is_string()) {
        Warn(fmt::format("{}: \"$ref\" must be a path", where));
        return std::nullopt;
    }
    const std::string path = ref.get<std::string>();
    SceneObject* object = FindInTree(path);
    if (!object) {
        Warn(fmt::format("{}: unresolved reference {:?}", where, path));
        return std::nullopt;
    }
    auto it = j.find("component");
    if (it == j.end()) return Value(static_cast<const Object*>(object));

    const std::string typeName = it->is_string() ? it->get<std::string>() : std::string();
    const TypeInfo* type = TypeRegistry::Instance().Find(typeName);
    auto index = j.find("index");
    // A missing index, or one that is not an integer, counts as 0.
    const int64_t wanted = index != j.end() && index->is_number_integer() ? index->get<int64_t>() : 0;
    // The index counts components of exactly that type; a base type names the first that derives from it.
    int64_t seen = 0;
    const Component* found = nullptr;
    // seen goes up only on an exact type match, because && stops before it otherwise. With
    // components of types A, B, A and index 1, the first A compares 0, B is passed over and the
    // second A compares 1 and is taken. A negative index matches nothing.
    for (auto& c : object->Components()) {
        if (type && &c->GetType() == type && seen++ == wanted) {
            found = c.get();
            break;
        }
    }
    // The looser lookup applies only to index 0; a higher index with too few exact matches stays
    // unresolved.
    if (!found && type && wanted == 0) found = object->GetComponent(*type);
    if (!found) {
        Warn(fmt::format("{}: unresolved reference to {} on {:?}", where, typeName, path));
        return std::nullopt;
    }
    return Value(static_cast<const Object*>(found));
}

// A name that is not a string, an unset resolver and a resolver that returns nullptr all end in
// the same warning and leave the field unset.
std::optional<Value> TreeBuilder::Asset(const Json& j, const std::string& where) {
    const Json& name = j.at("$asset");
    if (name.is_null()) return Value();
    Object* asset = nullptr;
    if (name.is_string() && _options.resolveAsset) asset = _options.resolveAsset(name.get<std::string>());
    if (!asset) {
        // A list or map is named by its kind: dumping it recurses as deep as the document nests.
        const std::string shown = name.is_structured() ? fmt::format("({})", name.type_name()) : name.dump();
        Warn(fmt::format("{}: unresolved asset {}", where, shown));
        return std::nullopt;
    }
    return Value(static_cast<const Object*>(asset));
}

// The first segment picks the root and the rest is searched below it: "Table/Deck/Card" takes the
// root "Table" and asks it for "Deck/Card". The first root with that name decides, even when the
// rest is not found under it and a later root has the same name.
SceneObject* TreeBuilder::FindInTree(std::string_view path) const {
    const size_t slash = path.find('/');
    const std::string_view rootName = path.substr(0, slash);
    for (auto& root : _result.roots) {
        if (root->GetName() != rootName) continue;
        if (slash == std::string_view::npos) return root.get();
        return root->Find(path.substr(slash + 1));
    }
    return nullptr;
}

}  // namespace

ObjectTreeReader::Result ObjectTreeReader::Read(std::string_view json, const Options& options) {
    Result result;
    const std::string prefix = options.source.empty() ? std::string() : options.source + ": ";
    Json doc;
    bool tooDeep = false;
    // Parsing still runs to the end of the text after the limit is passed, so malformed JSON
    // further on is reported as such, ahead of the depth error.
    const Json::parser_callback_t limitDepth = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if (depth >= kMaxJsonDepth &&
            (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
            tooDeep = true;
        return !tooDeep;  // once too deep, nothing more is kept
    };
    try {
        doc = Json::parse(json, limitDepth);
    } catch (const Json::exception& e) {
        result.error = prefix + "malformed JSON: " + e.what();
        return result;
    }
    if (tooDeep) {
        result.error = fmt::format("{}JSON nested deeper than {} levels", prefix, kMaxJsonDepth);
        return result;
    }
    // For a top level that is not an object this is only a placeholder; the first test below
    // rejects the document before it is used.
    auto objects = doc.is_object() ? doc.find("objects") : doc.end();
    if (!doc.is_object() || StringOf(doc, "format") != "cardsalon-tree") {
        result.error = prefix + "not a cardsalon-tree document";
    } else if (auto v = doc.find("version");
               v == doc.end() || !v->is_number_integer() || v->get<int64_t>() != 1) {
        // Only the integer 1 is accepted; 1.0 and "1" both end here.
        result.error = prefix + "unsupported cardsalon-tree version";
    } else if (objects == doc.end() || !objects->is_array()) {
        result.error = prefix + "\"objects\" must be a list";
    }
    // Returning before the builder exists ensures that a result with an error has no roots.
    if (!result.error.empty()) return result;

    TreeBuilder builder(options, result);
    // A root that cannot be built is left out, and the others are kept.
    for (const Json& node : *objects)
        if (auto root = builder.BuildObject(node, "", 0)) result.roots.push_back(std::move(root));
    // This has to follow the loop: a reference in the first root may lead into the last one, and
    // FindInTree sees only roots already in the result.
    builder.SetFields();
    return result;
}

}  // namespace cs

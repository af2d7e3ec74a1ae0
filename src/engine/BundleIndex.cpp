/*
 * Turns the bytes of a bundle's index into a name, a list of scenes and a map of assets. Parse
 * works in two stages: a document of the wrong shape ends it with an error, while a single bad
 * scene or asset is logged and left out. SceneEntry and AssetEntry build the archive paths that
 * Parse passes to `hasEntry`, so a listed name had an entry when it was checked.
 */
#include "engine/BundleIndex.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "engine/Bundle.h"
#include "engine/Log.h"

namespace cs {

namespace {

// The match is exact and case-sensitive: "picture" gives Picture, while "Picture" gives nullopt.
// The string test comes first because get<std::string>() throws on other types.
std::optional<BundleIndex::AssetKind> KindOf(const nlohmann::json& kind) {
    static const std::map<std::string, BundleIndex::AssetKind, std::less<>> kKinds = {
        {"picture", BundleIndex::AssetKind::Picture},
        {"sound", BundleIndex::AssetKind::Sound},
        {"template", BundleIndex::AssetKind::Template},
        {"text", BundleIndex::AssetKind::Text}};
    if (!kind.is_string()) return std::nullopt;
    auto it = kKinds.find(kind.get<std::string>());
    return it == kKinds.end() ? std::nullopt : std::optional(it->second);
}

// A value for a warning: scalars as JSON text, lists and maps by kind only (dumping them
// recurses as deep as the file nests and copies all of it into the log line).
std::string Describe(const nlohmann::json& value) {
    // The number 5 gives "5", the string "video" keeps its JSON quotes, and {"a":1} gives
    // "(object)".
    return value.is_structured() ? fmt::format("({})", value.type_name()) : value.dump();
}

}  // namespace

// The extension is added here, so scene "Main" is "scenes/Main.json".
std::string BundleIndex::SceneEntry(std::string_view scene) {
    return fmt::format("scenes/{}.json", scene);
}

// Nothing is added to the name, so an asset's extension is part of it: "hero.png" is
// "assets/hero.png".
std::string BundleIndex::AssetEntry(std::string_view asset) {
    return fmt::format("assets/{}", asset);
}

std::optional<BundleIndex> BundleIndex::Parse(std::span<const uint8_t> json,
                                              const std::function<bool(const std::string& entry)>& hasEntry,
                                              std::string* error) {
    auto fail = [&](const char* text) -> std::optional<BundleIndex> {
        if (error) *error = text;
        return std::nullopt;
    };
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an object,
    // so the next check covers both bad syntax and a wrong top-level type.
    const nlohmann::json index = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!index.is_object()) return fail("bundle.json is not a JSON object");
    auto name = index.find("name");
    // The order matters: the iterator may be read only when it is not end(), and
    // get<std::string>() needs a string.
    if (name == index.end() || !name->is_string() || name->get<std::string>().empty())
        return fail("bundle.json has no name");
    // The key may be missing, which leaves the list empty, but a value that is present must be an
    // array: "scenes": null is refused. "assets" follows the same rule with an object.
    auto scenes = index.find("scenes");
    if (scenes != index.end() && !scenes->is_array()) return fail("\"scenes\" must be a list");
    auto assets = index.find("assets");
    if (assets != index.end() && !assets->is_object()) return fail("\"assets\" must be a JSON object");

    BundleIndex result;
    result.name = name->get<std::string>();
    // Entries that are unusable are left out with a warning; the rest of the bundle still opens.
    auto skip = [&](const std::string& what) {
        Log::Warning(fmt::format("bundle {}: {} is skipped", result.name, what));
    };
    if (scenes != index.end()) {
        for (const auto& scene : *scenes) {
            const std::string sceneName = scene.is_string() ? scene.get<std::string>() : Describe(scene);
            // The type is tested separately because Describe makes text of any value: the number 7
            // becomes "7", which would pass as a plain name. The name must be plain before
            // SceneEntry uses it, or "../x" would ask for "scenes/../x.json".
            if (!scene.is_string() || !Bundle::IsPlainName(sceneName)) {
                skip(fmt::format("scene {:?}, which is not a plain name,", sceneName));
            } else if (!hasEntry(SceneEntry(sceneName))) {
                skip(fmt::format("scene {:?}, which has no entry {},", sceneName, SceneEntry(sceneName)));
            } else {
                // Repeats are not filtered: a scene listed twice appears twice.
                result.scenes.push_back(sceneName);
            }
        }
    }
    if (assets != index.end()) {
        for (const auto& [assetName, kind] : assets->items()) {
            const std::optional<AssetKind> known = KindOf(kind);
            // The first failing test picks the warning, so an asset with both a bad name and an
            // unknown kind is reported for its name. `known` is read only in the last branch,
            // where it holds a value.
            if (!Bundle::IsPlainName(assetName)) {
                skip(fmt::format("asset {:?}, which is not a plain name,", assetName));
            } else if (!known) {
                skip(fmt::format("asset {:?} of unknown kind {}", assetName, Describe(kind)));
            } else if (!hasEntry(AssetEntry(assetName))) {
                skip(fmt::format("asset {:?}, which has no entry {},", assetName, AssetEntry(assetName)));
            } else {
                result.assets.emplace(assetName, *known);
            }
        }
    }
    // An index whose entries were all skipped still succeeds, with empty scenes and assets.
    return result;
}

}  // namespace cs

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cs {

// The index of a bundle, its "bundle.json" (docs/formats-content.md): the bundle's name, its
// scenes and its assets by kind. Parsed from the entry's bytes; the archive is only asked
// whether an entry exists, so the parse needs no zip, file or engine.
struct BundleIndex {
    enum class AssetKind { Picture, Sound, Template, Text };

    std::string name;
    std::vector<std::string> scenes;  // in index order
    std::map<std::string, AssetKind, std::less<>> assets;

    // Entries whose name is not plain, whose kind is unknown or whose zip entry `hasEntry`
    // denies are left out with a warning naming the bundle. nullopt and an error text for bytes
    // that are no JSON object, a missing or empty name, or "scenes"/"assets" of the wrong kind.
    static std::optional<BundleIndex> Parse(std::span<const uint8_t> json,
                                            const std::function<bool(const std::string& entry)>& hasEntry,
                                            std::string* error);

    static std::string SceneEntry(std::string_view scene);  // "scenes/<Scene>.json"
    static std::string AssetEntry(std::string_view asset);  // "assets/<name>"
};

}  // namespace cs

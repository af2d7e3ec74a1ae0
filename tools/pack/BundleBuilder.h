#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cs::pack {

// Builds a bundle (docs/formats-content.md) from a source folder:
//   bundle.json          {"scenes": ["Start", ...], "assets": {"logo.png": "picture", ...}}
//                        ("name" may be given; it must then be the bundle's name)
//   scenes/<Scene>.json  each listed scene, an object tree document
//   assets/<name>        each listed asset
// Nothing else may be in the folder. The zip is the same bytes for the same
// input: entries sorted (the index first), every one deflated at level 9,
// dated 1980-01-01 00:00 and marked as a Unix file with mode 0644.
class BundleBuilder {
public:
    // The zip bytes, or nullopt with the reason in *error (a missing or
    // unlisted file, a name that is not plain, an unknown asset kind, a scene
    // or template that is not JSON).
    static std::optional<std::vector<uint8_t>> Build(const std::string& folder, const std::string& name,
                                                     std::string* error);

    // A zip archive of the entries, in the order given, made as above.
    static std::optional<std::vector<uint8_t>> Zip(
        const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries, std::string* error);
};

}  // namespace cs::pack

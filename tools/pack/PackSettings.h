#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cs::pack {

// The pack settings file "pack.json" of a content source tree:
//   {"passphrase": "<32 printable ASCII characters>",
//    "control": {"clearCache": true, "dontUpdate": ["name", ...]}}
// Both keys are optional; without "control" the manifest has no control line.
struct PackSettings {
    struct Control {
        bool clearCache = false;
        std::vector<std::string> dontUpdate;
    };

    std::string passphrase;  // the build's default when the file names none
    std::optional<Control> control;

    // Reads the file at `path` (absent: the defaults); nullopt with the reason
    // in *error for malformed JSON, an unknown key, a value of the wrong type,
    // a pass phrase that is not 32 printable ASCII characters, or a
    // don't-update name the manifest cannot carry.
    static std::optional<PackSettings> Read(const std::string& path, std::string* error);
};

}  // namespace cs::pack

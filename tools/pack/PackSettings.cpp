/*
 * Reads the pack settings strictly: defaults are filled in first, then each key of the JSON object
 * either replaces one or ends the read with an error. Nothing is skipped silently, so a misspelled
 * key stops the run.
 */
#include "pack/PackSettings.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "hotfix/VersionManifest.h"
#include "net/SerializerObject.h"

namespace cs::pack {

namespace {

// Returns nullopt_t, which converts to an empty optional, so a caller can set the reason and
// return in one statement.
std::nullopt_t Fail(std::string* error, std::string text) {
    *error = std::move(text);
    return std::nullopt;
}

bool IsPassPhrase(const std::string& text) {
    // Counts bytes, not characters. A byte of a non-ASCII character is refused below either as
    // negative or as above 0x7e, depending on whether char is signed.
    if (text.size() != 32) return false;
    for (const char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

}  // namespace

std::optional<PackSettings> PackSettings::Read(const std::string& path, std::string* error) {
    PackSettings settings;
    settings.passphrase = SerializerObject::Passwd();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return settings;

    std::ifstream in(path, std::ios::binary);
    // The false turns exceptions off: malformed or empty text gives a discarded value, which the
    // next line reports.
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return Fail(error, path + ": not a JSON object");
    for (const auto& [key, value] : json.items()) {
        if (key == "passphrase") {
            // The value itself is never shown: it is a secret.
            if (!value.is_string() || !IsPassPhrase(value.get<std::string>()))
                return Fail(error, path + ": \"passphrase\" must be 32 printable ASCII characters");
            settings.passphrase = value.get<std::string>();
        } else if (key == "control") {
            if (!value.is_object()) return Fail(error, path + ": \"control\" must be an object");
            // Even an empty "control" object ends up in settings, so the manifest then gets a
            // control line with the flag off and no names.
            Control control;
            for (const auto& [controlKey, item] : value.items()) {
                // The type is part of the condition, so a known key with a wrong value, such as
                // "clearCache": 1, falls through to the error in the last branch.
                if (controlKey == "clearCache" && item.is_boolean()) {
                    control.clearCache = item.get<bool>();
                } else if (controlKey == "dontUpdate" && item.is_array()) {
                    for (const auto& name : item) {
                        if (!name.is_string() || !VersionManifest::IsWritableField(name.get<std::string>()))
                            return Fail(error,
                                        fmt::format("{}: don't-update name {} cannot go into the manifest "
                                                    "(empty, a comma, a line break or outer blanks)",
                                                    path, name.dump()));
                        control.dontUpdate.push_back(name.get<std::string>());
                    }
                } else {
                    return Fail(error, fmt::format("{}: \"control\": {:?} is unknown or has the wrong type "
                                                   "(clearCache: boolean, dontUpdate: list of names)",
                                                   path, controlKey));
                }
            }
            settings.control = std::move(control);
        } else {
            return Fail(error, fmt::format("{}: unknown key {:?} (known: passphrase, control)", path, key));
        }
    }
    return settings;
}

}  // namespace cs::pack

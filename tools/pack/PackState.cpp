/*
 * Keeps the last MD5 and version for each served name and derives the next version from them. Load
 * fills the map from the state file or, failing that, from an existing manifest; Next updates it
 * in memory for one file at a time; Text turns it back into JSON. Saving is up to the caller, and
 * no entry is ever erased.
 */
#include "pack/PackState.h"

#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "hotfix/VersionManifest.h"
#include "pack/SourceFiles.h"

namespace cs::pack {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFormat = "cardsalon-pack-state";

}  // namespace

std::optional<PackState> PackState::Load(const std::string& outputFolder, std::string* error) {
    PackState state;
    const fs::path statePath = fs::path(outputFolder) / kFileName;
    const fs::path manifestPath = fs::path(outputFolder) / "version_info";
    std::error_code ec;
    if (fs::exists(statePath, ec)) {
        std::optional<std::vector<uint8_t>> bytes = ReadSourceFile(statePath, error);
        if (!bytes) return std::nullopt;
        const nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
        // The order of the tests matters: value() throws on anything but an object, and a failed
        // parse gives a discarded value, which is_object() rejects. contains() guards the lookup
        // of "files", which must not be made for a missing key.
        const bool wellFormed = json.is_object() && json.value("format", "") == kFormat &&
                                json.value("version", 0) == 1 && json.contains("files") &&
                                json["files"].is_object();
        if (!wellFormed) {
            *error = statePath.string() + ": not a pack state file; versions cannot continue from it";
            return std::nullopt;
        }
        for (const auto& [name, file] : json["files"].items()) {
            // The version is checked as a 64-bit number before it is narrowed below, so 2147483648
            // is refused and not wrapped to a negative one.
            if (!file.is_object() || !file.contains("md5") || !file["md5"].is_string() ||
                !file.contains("version") || !file["version"].is_number_integer() ||
                file["version"].get<int64_t>() < 0 ||
                file["version"].get<int64_t>() > std::numeric_limits<int32_t>::max()) {
                *error = statePath.string() + ": entry " + name + " is malformed";
                return std::nullopt;
            }
            state._files[name] = {file["md5"].get<std::string>(),
                                  static_cast<int32_t>(file["version"].get<int64_t>())};
        }
    } else if (fs::exists(manifestPath, ec)) {
        std::optional<std::vector<uint8_t>> bytes = ReadSourceFile(manifestPath, error);
        if (!bytes) return std::nullopt;
        const VersionManifest manifest = VersionManifest::Parse(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!manifest.Error().empty()) {
            *error = manifestPath.string() + ": " + manifest.Error() + "; versions cannot continue from it";
            return std::nullopt;
        }
        for (const auto& entry : manifest.Entries()) {
            // The control line is no file, and what it holds in the version field is a flag.
            if (entry->type != VersionManifest::kControlType)
                state._files[entry->fileName] = {entry->fileMD5, entry->version};
        }
    }
    return state;
}

// Only the latest MD5 is compared. Contents A, A, B, A in successive runs give versions 1, 1, 2,
// 3: going back to old content still takes a new number.
std::optional<int32_t> PackState::Next(const std::string& name, const std::string& md5) {
    auto it = _files.find(name);
    if (it == _files.end()) {
        _files[name] = {md5, 1};
        return 1;
    }
    if (it->second.md5 == md5) return it->second.version;
    // Tested before adding, since signed overflow is undefined; the entry stays as it was.
    if (it->second.version == std::numeric_limits<int32_t>::max()) return std::nullopt;
    it->second = {md5, it->second.version + 1};
    return it->second.version;
}

std::string PackState::Text() const {
    nlohmann::json files = nlohmann::json::object();
    // The JSON object keeps its keys sorted, so an equal state gives equal text and the state file
    // is not rewritten.
    for (const auto& [name, file] : _files) files[name] = {{"md5", file.md5}, {"version", file.version}};
    const nlohmann::json json = {{"format", kFormat}, {"version", 1}, {"files", files}};
    return json.dump(2) + "\n";
}

}  // namespace cs::pack

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace cs::pack {

// What the packer remembers between runs, in the output folder's
// "pack-state.json": the MD5 and version of every file it ever served,
// removed ones included, so that a file's version only ever goes up (the
// client's bundle cache trusts a version to name one content).
class PackState {
public:
    static constexpr const char* kFileName = "pack-state.json";

    struct File {
        std::string md5;
        int32_t version = 0;
    };

    // The state of an output folder: its state file; when there is none, the
    // versions of its "version_info"; when there is neither, empty. nullopt
    // with the reason in *error when either file is unreadable or malformed.
    static std::optional<PackState> Load(const std::string& outputFolder, std::string* error);

    // The version of a file with these served bytes: 1 for a new name, the
    // same version for the same MD5, one more for a different MD5. Records it.
    // nullopt when the version would pass the largest 32-bit value.
    std::optional<int32_t> Next(const std::string& name, const std::string& md5);

    const std::map<std::string, File>& Files() const { return _files; }
    // The state file's text: sorted, LF-terminated JSON.
    std::string Text() const;

private:
    std::map<std::string, File> _files;
};

}  // namespace cs::pack

#pragma once

#include <string>

namespace cs::pack {

// What one run of the packer reads and writes (docs/pack.md).
struct PackOptions {
    std::string source;      // the content source tree
    std::string output;      // the content folder for the HTTP server
    std::string packageDir;  // also lay the content out for the application package; empty: no
    std::string signKey;     // private key PEM file to sign "version_info" with; empty: unsigned
};

// Turns a content source tree into a content folder: every file built and
// checked in memory first, so a refused source changes nothing; then the
// served files, "version_info" (and its signature), the version state and
// the package files are written, each atomically.
class ContentPacker {
public:
    // Empty on success, else what is wrong, naming the file at fault.
    static std::string Run(const PackOptions& options);

    // A name the packer gives a served file: a plain file name of ASCII
    // letters, digits, "_", "-" and "." (no comma, no separator, nothing a
    // URL would have to escape).
    static bool IsSafeName(const std::string& name);
};

}  // namespace cs::pack

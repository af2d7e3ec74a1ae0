#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cs {

// Plain-text files of the persistent data folder, as the logger offers them
// to the scripts.
class LogFiles {
public:
    // A single file name: not empty, not "." or "..", no "/", "\" or NUL.
    static bool IsPlainName(std::string_view name);
    // Creates `path` with `content`, complete or not at all: the text goes to
    // a temporary file that is flushed to disk and then linked to `path`,
    // which fails when `path` already exists. Returns an error text, empty on
    // success.
    static std::string CreateNew(const std::string& path, std::string_view content);
    // Puts `content` under `path`, complete or not at all, replacing what was
    // there: a temporary file flushed to disk and renamed over `path`.
    // Returns an error text, empty on success.
    static std::string Replace(const std::string& path, std::string_view content);
    // Names of the regular files of `directory` matching the wildcard
    // `pattern` ("*" and "?"), sorted; empty when the folder does not exist.
    static std::vector<std::string> List(const std::string& directory, const std::string& pattern);
    // The lines of a text file without their line ends ("\n", "\r\n");
    // nullopt when it cannot be opened.
    static std::optional<std::vector<std::string>> ReadLines(const std::string& path);
};

}  // namespace cs

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cs::pack {

// The whole file, or nullopt with "<path>: <reason>" in *error.
std::optional<std::vector<uint8_t>> ReadSourceFile(const std::filesystem::path& path, std::string* error);

// Every regular file under root at any depth, as relative paths with "/",
// sorted by bytes, so that what is built from them does not depend on the
// order the file system lists them in. nullopt with the reason in *error
// when root is not a folder or holds something that is neither file nor folder.
std::optional<std::vector<std::string>> ListSourceFiles(const std::filesystem::path& root,
                                                        std::string* error);

// The sub-folders of root, sorted by name (none when root is missing);
// nullopt with the reason in *error when root holds anything else.
std::optional<std::vector<std::string>> ListSourceFolders(const std::filesystem::path& root,
                                                          std::string* error);

}  // namespace cs::pack

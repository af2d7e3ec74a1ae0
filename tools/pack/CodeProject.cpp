#include "pack/CodeProject.h"

#include <fmt/format.h>

#include <filesystem>

#include "pack/SourceFiles.h"
#include "resources/ResourceFile.h"
#include "scripthost/LuaAssembly.h"

namespace cs::pack {

std::optional<std::vector<uint8_t>> CodeProject::BuildAssembly(const std::string& folder,
                                                               std::string* error) {
    std::optional<std::vector<std::string>> files = ListSourceFiles(folder, error);
    if (!files) return std::nullopt;
    std::vector<LuaSourceFile> sources;
    for (const std::string& path : *files) {
        if (!path.ends_with(".lua")) continue;
        if (!LuaAssembly::IsValidChunkName(path)) {
            *error = fmt::format("{}: {:?} cannot be a chunk name (plain names, no \\ or :)", folder, path);
            return std::nullopt;
        }
        std::optional<std::vector<uint8_t>> bytes =
            ReadSourceFile(std::filesystem::path(folder) / path, error);
        if (!bytes) return std::nullopt;
        LuaSourceFile source{path, std::string(bytes->begin(), bytes->end())};
        if (LuaAssembly::IsBinaryChunk(source.source)) {
            *error = fmt::format("{}/{}: a precompiled chunk; code projects hold Lua text", folder, path);
            return std::nullopt;
        }
        sources.push_back(std::move(source));
    }
    if (sources.empty()) {
        *error = folder + ": no .lua file";
        return std::nullopt;
    }
    return LuaAssembly::Write(sources);
}

std::vector<uint8_t> CodeProject::BuildPackage(const std::string& assemblyName,
                                               std::vector<uint8_t> assembly) {
    ResourceWriter writer;
    writer.AddBytes("x" + assemblyName, std::move(assembly));
    return writer.Generate();
}

}  // namespace cs::pack

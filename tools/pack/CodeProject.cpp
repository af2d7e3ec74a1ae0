/*
 * Packs a folder of Lua sources into one assembly and wraps an assembly in a resource package.
 * BuildAssembly takes each .lua path in the order listed, checks its name, refuses precompiled
 * chunks, compiles it as a test and collects it for LuaAssembly::Write. The first problem ends the
 * build with a reason in *error. BuildPackage is a separate step that takes the finished bytes.
 */
#include "pack/CodeProject.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <filesystem>

#include "pack/SourceFiles.h"
#include "resources/ResourceFile.h"
#include "scripthost/LuaAssembly.h"

namespace cs::pack {

namespace {

// Lua's own message for a chunk that does not compile ("Main.lua:12: ')' expected near 'end'");
// empty when it compiles. Nothing of it runs.
std::string SyntaxError(const LuaSourceFile& file) {
    // Each file gets a fresh state without libraries, which is enough because the chunk is
    // compiled but not called.
    lua_State* L = luaL_newstate();
    if (!L) return "cannot create a Lua state to check it";
    // The leading "=" makes Lua show the name as it stands in messages, instead of as [string
    // "..."].
    const std::string name = "=" + file.chunkName;
    std::string error;
    if (luaL_loadbufferx(L, file.source.data(), file.source.size(), name.c_str(), "t") != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        // Copied before lua_close, which frees the message.
        error = message ? message : "does not compile";
    }
    lua_close(L);
    return error;
}

}  // namespace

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
        // Tested before the syntax check, whose text-only mode would also refuse such a chunk but
        // with a less helpful message.
        if (LuaAssembly::IsBinaryChunk(source.source)) {
            *error = fmt::format("{}/{}: a precompiled chunk; code projects hold Lua text", folder, path);
            return std::nullopt;
        }
        // Code that cannot compile would only fail in the client, after the download.
        if (const std::string syntax = SyntaxError(source); !syntax.empty()) {
            *error = fmt::format("{}: {}", folder, syntax);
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
    // The assembly is moved into the writer; the "x" is part of the entry name.
    writer.AddBytes("x" + assemblyName, std::move(assembly));
    return writer.Generate();
}

}  // namespace cs::pack

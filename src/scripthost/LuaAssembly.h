#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cs {

// One Lua source file of a code assembly, with the chunk name that errors
// and stack traces show ("HotFix/Lobby.lua").
struct LuaSourceFile {
    std::string chunkName;
    std::string source;
};

// A code assembly: the Lua files of one code project, in the order they
// run. Stored as "CSLUAASM", a little-endian uint32 format version (1), a
// uint32 file count, then per file a uint32 name length, the name, a uint32
// source length and the source. Names are relative paths with "/" and end
// in ".lua"; sources are Lua text (precompiled chunks are refused).
class LuaAssembly {
public:
    static constexpr uint32_t kFormatVersion = 1;

    // The files, or std::nullopt with the reason in *error.
    static std::optional<std::vector<LuaSourceFile>> Read(std::span<const uint8_t> data, std::string* error);
    // Throws std::invalid_argument for a name that Read would refuse or a binary chunk.
    static std::vector<uint8_t> Write(const std::vector<LuaSourceFile>& files);

    // A chunk name Read accepts: a relative path of plain names ending in ".lua".
    static bool IsValidChunkName(std::string_view name);
    // True for a precompiled Lua chunk (it starts with the ESC "Lua" signature).
    static bool IsBinaryChunk(std::string_view source);
};

}  // namespace cs

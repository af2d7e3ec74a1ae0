#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cs::pack {

// A code project: a folder of Lua files at any depth, made into one code
// assembly (LuaAssembly) and one code package holding it.
class CodeProject {
public:
    // The assembly of every ".lua" file under folder, sorted by path, each
    // under its path relative to folder with "/" as chunk name (other files
    // are not code and are left out). nullopt with the reason in *error for
    // no Lua file, a path the assembly format refuses or a precompiled chunk.
    static std::optional<std::vector<uint8_t>> BuildAssembly(const std::string& folder, std::string* error);

    // The code package: a .NET resource file with the one byte-array entry
    // "x" + assemblyName, which the client unpacks to assemblyName + ".dll".
    static std::vector<uint8_t> BuildPackage(const std::string& assemblyName, std::vector<uint8_t> assembly);
};

}  // namespace cs::pack

#pragma once

#include <lua.hpp>

#include <string>
#include <unordered_map>
#include <vector>

#include "scripthost/LuaAssembly.h"
#include "scripthost/LuaCore.h"

namespace cs {

// The Lua files of the loaded code assemblies and `require`. A file runs at
// most once per load of its assembly: require("HotFix.Lobby") runs
// "HotFix/Lobby.lua" on first use and returns its result (true when it
// returns nothing); loading the assembly runs the files in order and skips
// those already run through require.
class LuaModules {
public:
    explicit LuaModules(lua_State* L);

    // Puts `require` into the table at envIndex.
    static void Install(lua_State* L, int envIndex);

    // Takes an assembly's files and runs them; "" or the first error. A
    // file with the name of one loaded before replaces it and runs again.
    std::string Load(ScriptDomain::Core& core, lua_State* L, std::vector<LuaSourceFile> files);

    // Compiles a text chunk into the sandbox environment; true with the
    // function pushed, false with `error`. Compiling counts against the cap.
    static bool Compile(ScriptDomain::Core& core, lua_State* L, std::string_view chunkName,
                        std::string_view source, std::string& error);

private:
    enum class State { Pending, Loading, Loaded };
    struct Module {
        std::string source;  // dropped once it has run
        State state = State::Pending;
    };

    // Runs one file; true with its result pushed, false with `error`.
    bool Run(ScriptDomain::Core& core, lua_State* L, const std::string& chunkName, Module& module,
             std::string& error);
    static int Require(lua_State* L, ScriptDomain::Core& core);

    std::unordered_map<std::string, Module> _modules;
    int _resultsRef = LUA_NOREF;  // chunk name -> result
};

}  // namespace cs

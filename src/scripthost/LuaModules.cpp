/*
 * Keeps the source of loaded Lua files by chunk name and runs each one either in load order or
 * when a script asks for it. Load registers the whole batch before it runs anything, so an early
 * file can require a later one. Load and Require both go through Run, which takes a module from
 * Pending through Loading to Loaded and calls Compile for a function bound to the sandbox. The
 * module map and the registry results table share the chunk name as key.
 */
#include "scripthost/LuaModules.h"

#include <fmt/format.h>

#include <algorithm>

#include "scripthost/LuaBoundary.h"

namespace cs {

LuaModules::LuaModules(lua_State* L) {
    lua_createtable(L, 0, 0);
    _resultsRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void LuaModules::Install(lua_State* L, int envIndex) {
    // Made absolute first, because the pushes below would shift a negative index.
    envIndex = lua_absindex(L, envIndex);
    lua_pushstring(L, "require");
    lua_pushcfunction(L, &LuaTrampoline<&LuaModules::Require>);
    lua_rawset(L, envIndex);
}

std::string LuaModules::Load(ScriptDomain::Core& core, lua_State* L, std::vector<LuaSourceFile> files) {
    std::vector<std::string> order;
    lua_rawgeti(L, LUA_REGISTRYINDEX, _resultsRef);
    for (LuaSourceFile& file : files) {
        lua_pushlstring(L, file.chunkName.data(), file.chunkName.size());
        // Clears the result of an earlier file with this name; otherwise Require would return the
        // old result without running the new source.
        lua_pushnil(L);
        lua_rawset(L, -3);
        // If one batch holds a name twice, the later source wins and runs at the first turn; the
        // second turn finds it Loaded and skips it.
        _modules[file.chunkName] = Module{std::move(file.source), State::Pending};
        order.push_back(std::move(file.chunkName));
    }
    lua_pop(L, 1);
    std::string error;
    for (const std::string& name : order) {
        Module& module = _modules[name];
        if (module.state != State::Pending) continue;  // already run through require
        // Files after a failed one stay Pending, so a later require can still run them.
        if (!Run(core, L, name, module, error)) return error;
        lua_pop(L, 1);
    }
    return {};
}

bool LuaModules::Run(ScriptDomain::Core& core, lua_State* L, const std::string& chunkName, Module& module,
                     std::string& error) {
    module.state = State::Loading;
    const std::string source = std::move(module.source);
    if (!Compile(core, L, chunkName, source, error)) {
        // The source goes back in as Pending, so the next require tries again instead of reporting
        // a cycle.
        module = Module{source, State::Pending};
        return false;
    }
    // The chunk receives its own name as its `...` argument.
    lua_pushlstring(L, chunkName.data(), chunkName.size());
    if (!LuaBoundary::CallProtected(core, L, 1, 1, error)) {
        module = Module{source, State::Pending};
        return false;
    }
    // A nil cannot be stored in a table, so it would look like a file that never ran; true stands
    // in for it. A false result is kept as it is.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, _resultsRef);
    lua_pushlstring(L, chunkName.data(), chunkName.size());
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    module.state = State::Loaded;
    return true;
}

bool LuaModules::Compile(ScriptDomain::Core& core, lua_State* L, std::string_view chunkName,
                         std::string_view source, std::string& error) {
    const std::string chunk =
        fmt::format("@{}", chunkName);  // errors and tracebacks read "HotFix/Lobby.lua:42"
    // The load is protected, so a refusal by the cap comes back as a load error.
    const int exempt = core.exempt;
    core.exempt = 0;
    // Mode "t" accepts source text only and refuses precompiled chunks.
    const int status = luaL_loadbufferx(L, source.data(), source.size(), chunk.c_str(), "t");
    core.exempt = exempt;
    if (status != LUA_OK) {
        error =
            lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : fmt::format("cannot load {}", chunkName);
        lua_pop(L, 1);
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.envRef);
    lua_setupvalue(L, -2, 1);  // _ENV: the sandbox, never the real globals
    return true;
}

int LuaModules::Require(lua_State* L, ScriptDomain::Core& core) {
    if (lua_type(L, 1) != LUA_TSTRING) {
        core.error = "require needs a module name";
        return LuaBoundary::kRaise;
    }
    LuaModules& self = *core.modules;
    const std::string name = lua_tostring(L, 1);
    std::string chunkName = name;
    // "HotFix.Lobby" becomes "HotFix/Lobby", then "HotFix/Lobby.lua" with the suffix.
    std::replace(chunkName.begin(), chunkName.end(), '.', '/');
    chunkName += ".lua";

    lua_rawgeti(L, LUA_REGISTRYINDEX, self._resultsRef);
    lua_pushlstring(L, chunkName.data(), chunkName.size());
    if (lua_rawget(L, -2) != LUA_TNIL) return 1;
    lua_pop(L, 2);

    auto it = self._modules.find(chunkName);
    if (it == self._modules.end()) {
        core.error = fmt::format("module '{}' not found: no {} in the loaded code", name, chunkName);
        return LuaBoundary::kRaise;
    }
    // A requires B and B requires A: the second request for A finds it still Loading and raises
    // instead of recursing.
    if (it->second.state == State::Loading) {
        core.error = fmt::format("module '{}' requires itself while it loads", name);
        return LuaBoundary::kRaise;
    }
    return self.Run(core, L, chunkName, it->second, core.error) ? 1 : LuaBoundary::kRaise;
}

}  // namespace cs

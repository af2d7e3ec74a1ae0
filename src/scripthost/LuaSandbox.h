#pragma once

#include <lua.hpp>

#include "scripthost/LuaCore.h"

namespace cs {

// The environment every script runs in. Present: the safe base functions,
// string, table, math, utf8, coroutine, os.time/clock/date/difftime,
// `unpack`, `setmetatable` (refusing finalizers: __gc), `print` (the Log.Info
// path, so its redirection applies), `load`
// (text only, always in this environment), `require`, `collectgarbage`
// ("count", "collect", "step"), `class`, `IsAlive`, and every registered
// native type by name, looked up on first use. Absent: io, os.execute and
// the other os functions, dofile, loadfile, package and C modules, debug.
class LuaSandbox {
public:
    // Opens the libraries on core.L and builds the environment (core.envRef) and the object cache.
    static void Install(ScriptDomain::Core& core);

private:
    static int GlobalIndex(lua_State* L, ScriptDomain::Core& core);
    static int Print(lua_State* L);
    static int PrintBody(lua_State* L, ScriptDomain::Core& core);
    static int Load(lua_State* L);
    static int SetMetatable(lua_State* L);
    static int CollectGarbage(lua_State* L);
};

}  // namespace cs

#include "scripthost/LuaSandbox.h"

#include <cstring>

#include "engine/Log.h"
#include "engine/Object.h"
#include "scripthost/LuaBoundary.h"
#include "scripthost/LuaClasses.h"
#include "scripthost/LuaModules.h"
#include "scripthost/LuaNativeObjects.h"
#include "scripthost/LuaNativeTypes.h"

namespace cs {

namespace {

constexpr const char* kBaseFunctions[] = {
    "assert",   "error", "ipairs",   "pairs",  "next",   "pcall",  "xpcall",       "select",       "tonumber",
    "tostring", "type",  "rawequal", "rawget", "rawset", "rawlen", "setmetatable", "getmetatable", "_VERSION",
};
constexpr const char* kOsFunctions[] = {"time", "clock", "date", "difftime"};
// Taken out of the real globals too, so nothing can reach them by accident.
constexpr const char* kRemovedGlobals[] = {"dofile",  "loadfile",       "load",
                                           "require", "collectgarbage", "print"};

void SetField(lua_State* L, int table, const char* name) {
    table = lua_absindex(L, table);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

// Opens a library without making it a global; leaves its table on the stack.
void OpenLibrary(lua_State* L, const char* name, lua_CFunction open) {
    luaL_requiref(L, name, open, 0);
}

}  // namespace

void LuaSandbox::Install(ScriptDomain::Core& core) {
    lua_State* L = core.L;
    luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
    const int globals = lua_gettop(L);

    lua_createtable(L, 0, 48);
    const int env = lua_gettop(L);
    for (const char* name : kBaseFunctions) {
        lua_getfield(L, globals, name);
        SetField(L, env, name);
    }
    OpenLibrary(L, LUA_STRLIBNAME, luaopen_string);
    SetField(L, env, "string");
    OpenLibrary(L, LUA_TABLIBNAME, luaopen_table);
    lua_getfield(L, -1, "unpack");
    SetField(L, env, "unpack");
    SetField(L, env, "table");
    OpenLibrary(L, LUA_MATHLIBNAME, luaopen_math);
    SetField(L, env, "math");
    OpenLibrary(L, LUA_UTF8LIBNAME, luaopen_utf8);
    SetField(L, env, "utf8");
    OpenLibrary(L, LUA_COLIBNAME, luaopen_coroutine);
    SetField(L, env, "coroutine");
    OpenLibrary(L, LUA_OSLIBNAME, luaopen_os);
    const int os = lua_gettop(L);
    lua_createtable(L, 0, 4);
    for (const char* name : kOsFunctions) {
        lua_getfield(L, os, name);
        SetField(L, os + 1, name);
    }
    SetField(L, env, "os");
    lua_pop(L, 1);

    lua_pushvalue(L, env);
    SetField(L, env, "_G");
    lua_pushcfunction(L, &LuaSandbox::Print);
    SetField(L, env, "print");
    lua_getfield(L, globals, "load");
    lua_pushvalue(L, env);
    lua_pushcclosure(L, &LuaSandbox::Load, 2);
    SetField(L, env, "load");
    lua_getfield(L, globals, "setmetatable");
    lua_pushcclosure(L, &LuaSandbox::SetMetatable, 1);
    SetField(L, env, "setmetatable");
    lua_getfield(L, globals, "collectgarbage");
    lua_pushcclosure(L, &LuaSandbox::CollectGarbage, 1);
    SetField(L, env, "collectgarbage");
    lua_pushcfunction(L, &LuaNativeObjects::IsAlive);
    SetField(L, env, "IsAlive");
    LuaClasses::Install(L, env);
    LuaModules::Install(L, env);

    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, &LuaTrampoline<&LuaSandbox::GlobalIndex>);
    SetField(L, env + 1, "__index");
    lua_pushliteral(L, "sandbox");
    SetField(L, env + 1, "__metatable");
    lua_setmetatable(L, env);

    for (const char* name : kRemovedGlobals) {
        lua_pushnil(L);
        SetField(L, globals, name);
    }
    core.envRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);

    // Object address -> its userdata; weak values, so the cache never keeps one alive.
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    SetField(L, -2, "__mode");
    lua_setmetatable(L, -2);
    core.objectCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // Function -> its parameter shape; weak keys, so it never keeps a function alive.
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    SetField(L, -2, "__mode");
    lua_setmetatable(L, -2);
    core.shapeCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

// A missing global may be a native type or namespace; found ones stay in the environment.
int LuaSandbox::GlobalIndex(lua_State* L, ScriptDomain::Core& core) {
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    size_t length = 0;
    const char* name = lua_tolstring(L, 2, &length);
    if (!core.natives->PushGlobal(L, std::string_view(name, length))) return 0;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
}

// print(...): the arguments' tostring forms joined by tabs, written as
// Log.Info would be (a redirection of Log.Info applies). The conversion
// may run script metamethods, so it happens here, before the C++ body.
int LuaSandbox::Print(lua_State* L) {
    const int argc = lua_gettop(L);
    luaL_checkstack(L, 2 * argc + 2, "too many arguments to print");
    for (int i = 1; i <= argc; ++i) {
        if (i > 1) lua_pushliteral(L, "\t");
        luaL_tolstring(L, i, nullptr);
    }
    lua_concat(L, argc > 0 ? 2 * argc - 1 : 0);
    lua_insert(L, 1);
    lua_settop(L, 1);
    const int results = LuaBoundary::RunBody(L, &LuaSandbox::PrintBody);
    return results == LuaBoundary::kRaise ? lua_error(L) : results;
}

int LuaSandbox::PrintBody(lua_State* L, ScriptDomain::Core& core) {
    const TypeInfo* log = TypeRegistry::Instance().Find("Log");
    LuaMember* info = log ? &core.natives->MemberOf(core.natives->BindingFor(*log), "Info", true) : nullptr;
    if (!info || !info->Callable()) {
        Log::Info(lua_tostring(L, 1));
        return 0;
    }
    return LuaNativeTypes::Call(L, core, *info) == LuaBoundary::kRaise ? LuaBoundary::kRaise : 0;
}

// load(chunk [, chunkname]): text chunks only, always in the sandbox.
int LuaSandbox::Load(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_pushliteral(L, "t");
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_call(L, 4, LUA_MULTRET);
    return lua_gettop(L);
}

// setmetatable(t, mt) without finalizers: a script __gc could run while the
// bridge's own allocations are exempt from the memory cap.
int LuaSandbox::SetMetatable(lua_State* L) {
    if (LuaClasses::HasFinalizer(L, 2))
        return luaL_error(L, "finalizers (__gc) are not available to scripts");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int LuaSandbox::CollectGarbage(lua_State* L) {
    const char* option = luaL_optstring(L, 1, "collect");
    if (std::strcmp(option, "count") != 0 && std::strcmp(option, "collect") != 0 &&
        std::strcmp(option, "step") != 0)
        return luaL_error(L, "collectgarbage option '%s' is not allowed", option);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

}  // namespace cs

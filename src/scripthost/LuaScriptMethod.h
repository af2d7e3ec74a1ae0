#pragma once

#include <lua.hpp>

#include <memory>
#include <string>

#include "scripthost/LuaCore.h"

namespace cs {

// A script method found once (ScriptDomain::FindMethod) and called many
// times: a reference to the Lua function, released when the method goes.
class ScriptMethod {
public:
    ScriptMethod(std::shared_ptr<ScriptDomain::Core> core, int ref, std::string name, int paramCount,
                 bool hasReceiver);
    ~ScriptMethod();
    ScriptMethod(const ScriptMethod&) = delete;
    ScriptMethod& operator=(const ScriptMethod&) = delete;

    const std::string& Name() const { return _name; }
    // Parameters, not counting the receiver; a vararg method takes at least this many.
    int ParamCount() const { return _paramCount; }
    // Declared with colon syntax: called with the object first.
    bool HasReceiver() const { return _hasReceiver; }

    bool Belongs(const ScriptDomain::Core& core) const { return _core.get() == &core; }
    void PushFunction(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, _ref); }

private:
    std::shared_ptr<ScriptDomain::Core> _core;
    int _ref;
    std::string _name;
    int _paramCount;
    bool _hasReceiver;
};

}  // namespace cs

#pragma once

#include <lua.hpp>

#include <memory>
#include <string>

#include "engine/Value.h"
#include "scripthost/LuaCore.h"

namespace cs {

struct LuaClass;

// A script object as native code holds it: a reference to a Lua table
// whose metatable is a script class. There is one wrapper per table while
// the wrapper lives, so the same table always gives the same ScriptObject.
class LuaScriptObject final : public ScriptObject {
public:
    // The wrapper of the class instance at `index`, made on first use.
    static std::shared_ptr<LuaScriptObject> For(ScriptDomain::Core& core, lua_State* L, int index,
                                                const LuaClass& cls);

    LuaScriptObject(std::shared_ptr<ScriptDomain::Core> core, int ref, const void* table, int64_t identity,
                    const LuaClass& cls);
    ~LuaScriptObject() override;
    LuaScriptObject(const LuaScriptObject&) = delete;
    LuaScriptObject& operator=(const LuaScriptObject&) = delete;

    // The full name of its class ("HotFix.Lobby").
    std::string TypeName() const override { return _typeName; }
    // Kept beside the table (not in it) for the table's life, so every
    // wrapper of the same table gives the same number.
    int64_t Identity() const override { return _identity; }

    bool Belongs(const ScriptDomain::Core& core) const { return _core.get() == &core; }
    const std::shared_ptr<ScriptDomain::Core>& GetCore() const { return _core; }
    void PushTable(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, _ref); }
    // Its class; use only while the core is open.
    const LuaClass& Class() const { return _class; }

private:
    std::shared_ptr<ScriptDomain::Core> _core;
    int _ref;
    const void* _table;
    int64_t _identity;
    const LuaClass& _class;
    std::string _typeName;
};

}  // namespace cs

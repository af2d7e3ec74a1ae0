#include "scripthost/LuaScriptObject.h"

#include "scripthost/LuaClasses.h"

namespace cs {

std::shared_ptr<LuaScriptObject> LuaScriptObject::For(ScriptDomain::Core& core, lua_State* L, int index,
                                                      const LuaClass& cls) {
    const void* table = lua_topointer(L, index);
    if (auto it = core.scriptObjects.find(table); it != core.scriptObjects.end())
        if (auto live = it->second.lock()) return live;
    lua_pushvalue(L, index);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    auto wrapper = std::make_shared<LuaScriptObject>(core.shared_from_this(), ref, table, cls);
    core.scriptObjects[table] = wrapper;
    return wrapper;
}

LuaScriptObject::LuaScriptObject(std::shared_ptr<ScriptDomain::Core> core, int ref, const void* table,
                                 const LuaClass& cls)
    : _core(std::move(core)), _ref(ref), _table(table), _class(cls), _typeName(cls.fullName) {}

// The reference keeps the table's address unique until the entry is gone.
LuaScriptObject::~LuaScriptObject() {
    _core->ForgetTable(_table);
    _core->Release(_ref);
}

}  // namespace cs

#include "scripthost/LuaScriptObject.h"

#include <atomic>

#include "scripthost/LuaClasses.h"

namespace cs {

namespace {

// The registry slot of the table -> identity map. Its keys are weak, so an
// entry goes with its table, and a number is never handed out twice.
const char kIdentities = 0;

// Identities start far above engine instance ids (counted from 1) and the
// small numbers scripts pass as owner keys, so they do not meet those.
constexpr int64_t kFirstIdentity = int64_t{1} << 48;

int64_t NewIdentity() {
    static std::atomic<int64_t> next = kFirstIdentity;
    return next++;
}

void PushIdentities(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kIdentities) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "__mode");
    lua_pushliteral(L, "k");
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kIdentities);
}

// The identity of the table at `index`, given on first use.
int64_t IdentityOf(lua_State* L, int index) {
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 4)) return NewIdentity();  // past the stack limit: unique, but not kept
    PushIdentities(L);
    lua_pushvalue(L, index);
    if (lua_rawget(L, -2) == LUA_TNUMBER) {
        const int64_t identity = lua_tointeger(L, -1);
        lua_pop(L, 2);
        return identity;
    }
    lua_pop(L, 1);
    const int64_t identity = NewIdentity();
    lua_pushvalue(L, index);
    lua_pushinteger(L, identity);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return identity;
}

}  // namespace

std::shared_ptr<LuaScriptObject> LuaScriptObject::For(ScriptDomain::Core& core, lua_State* L, int index,
                                                      const LuaClass& cls) {
    const void* table = lua_topointer(L, index);
    if (auto it = core.scriptObjects.find(table); it != core.scriptObjects.end())
        if (auto live = it->second.lock()) return live;
    const int64_t identity = IdentityOf(L, index);
    lua_pushvalue(L, index);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    auto wrapper = std::make_shared<LuaScriptObject>(core.shared_from_this(), ref, table, identity, cls);
    core.scriptObjects[table] = wrapper;
    return wrapper;
}

LuaScriptObject::LuaScriptObject(std::shared_ptr<ScriptDomain::Core> core, int ref, const void* table,
                                 int64_t identity, const LuaClass& cls)
    : _core(std::move(core)),
      _ref(ref),
      _table(table),
      _identity(identity),
      _class(cls),
      _typeName(cls.fullName) {}

// The reference keeps the table's address unique until the entry is gone.
LuaScriptObject::~LuaScriptObject() {
    _core->ForgetTable(_table);
    _core->Release(_ref);
}

}  // namespace cs

/*
 * Pins a script's table in the Lua registry, then copies a native map or list into it on a later
 * call, using raw sets that bypass the table's metamethods.
 */
#include "scripthost/LuaTableWriter.h"

#include <string>

#include "scripthost/LuaBoundary.h"
#include "scripthost/LuaValues.h"

namespace cs {

std::shared_ptr<LuaTableWriter> LuaTableWriter::Create(ScriptDomain::Core& core, lua_State* L, int index) {
    lua_pushvalue(L, index);
    // luaL_ref pops the copy pushed above, so the caller's stack ends as it began.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return std::make_shared<LuaTableWriter>(core.shared_from_this(), ref);
}

LuaTableWriter::LuaTableWriter(std::shared_ptr<ScriptDomain::Core> core, int ref)
    : _core(std::move(core)), _ref(ref) {}

LuaTableWriter::~LuaTableWriter() {
    _core->Release(_ref);
}

Value LuaTableWriter::Invoke(std::span<const Value> args) {
    LuaEntry entry(*_core, 4);
    if (!entry.Ok() || args.empty()) return Value();
    const Value& items = args[0];
    if (!items.IsMap() && !items.IsList()) return Value();
    lua_State* L = entry.L();
    lua_rawgeti(L, LUA_REGISTRYINDEX, _ref);
    const int table = lua_gettop(L);
    std::string error;
    if (items.IsMap()) {
        for (const auto& [key, item] : items.AsMap()) {
            lua_pushlstring(L, key.data(), key.size());
            // A throw here does not roll back: items stored before the failing one stay in the
            // table.
            if (!LuaValues::Push(*_core, L, item, error)) throw ScriptError(error);
            lua_rawset(L, table);
        }
    } else {
        const List& list = items.AsList();
        for (size_t i = 0; i < list.size(); ++i) {
            if (!LuaValues::Push(*_core, L, list[i], error)) throw ScriptError(error);
            // Lists count from 0 and Lua from 1; writing two items over a three-item table
            // replaces t[1] and t[2] but leaves t[3].
            lua_rawseti(L, table, static_cast<lua_Integer>(i + 1));
        }
    }
    return Value();
}

}  // namespace cs

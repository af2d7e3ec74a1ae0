#pragma once

#include <lua.hpp>

#include <string>

#include "engine/Value.h"
#include "scripthost/LuaCore.h"

namespace cs {

// Value <-> Lua. Scalars map one to one (an Int is a Lua integer, a Float a
// Lua float, so 3 and 3.0 stay distinct); bytes become Lua strings; lists
// and maps are copied to and from plain tables; native objects become
// userdata (LuaNativeTypes); callables and script objects keep their
// identity across the boundary; a Lua coroutine becomes a RoutineAdapter.
// Bridge code only: neither function raises.
class LuaValues {
public:
    // Deeper nesting (or a list or table that contains itself) is refused.
    static constexpr int kMaxDepth = 100;

    // Pushes one value; false with `error` (and nothing pushed) when it has no Lua form.
    static bool Push(ScriptDomain::Core& core, lua_State* L, const Value& value, std::string& error);
    // Reads the value at `index`; false with `error` when it has no Value form.
    static bool To(ScriptDomain::Core& core, lua_State* L, int index, Value& out, std::string& error);

private:
    static bool Push(ScriptDomain::Core& core, lua_State* L, const Value& value, std::string& error,
                     int depth);
    static bool To(ScriptDomain::Core& core, lua_State* L, int index, Value& out, std::string& error,
                   int depth);
    static bool TableTo(ScriptDomain::Core& core, lua_State* L, int index, Value& out, std::string& error,
                        int depth);
};

}  // namespace cs

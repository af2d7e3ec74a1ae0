/*
 * Copies values across the boundary between native code and Lua, in both directions. The public
 * Push first checks that a string, byte block, list or map fits in the memory left to scripts,
 * then a private overload builds it level by level. To dispatches on the Lua type and hands tables
 * to TableTo, which calls To again for each element. A depth counter travels through both
 * recursions and ends cycles as well as deep nesting. Failures come back as false plus an error
 * text, and the recursive steps pop what they had pushed so the stack stays balanced.
 */
#include "scripthost/LuaValues.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

#include "scripthost/LuaCallable.h"
#include "scripthost/LuaClasses.h"
#include "scripthost/LuaNativeObjects.h"
#include "scripthost/LuaNativeTypes.h"
#include "scripthost/LuaScriptObject.h"
#include "scripthost/RoutineAdapter.h"

namespace cs {

namespace {

// lua_createtable takes an int, so larger sizes are clamped. The number only preallocates; the
// table still grows as elements are stored.
int SizeHint(size_t size) {
    return static_cast<int>(std::min<size_t>(size, INT_MAX));
}

// Returns false so that a caller can set the error and fail in one return statement.
bool TooDeep(std::string& error) {
    error = fmt::format("value nested more than {} levels deep (or containing itself)", LuaValues::kMaxDepth);
    return false;
}

bool StackFull(std::string& error) {
    error = "Lua stack overflow";
    return false;
}

// Roughly what Lua allocates for a value (object headers included), taken
// from `room`; false once the room runs out. Nesting past the limit is left
// to Push, which refuses it.
bool TakeRoom(const Value& value, size_t& room, int depth) {
    constexpr size_t kStringHeader = 32, kTableHeader = 64, kArraySlot = 16, kHashNode = 32;
    // Comparing before subtracting keeps the unsigned room from wrapping around; a refused request
    // leaves it unchanged.
    const auto take = [&room](size_t bytes) {
        if (bytes > room) return false;
        room -= bytes;
        return true;
    };
    switch (value.GetKind()) {
        case Value::Kind::String:
            return take(kStringHeader + value.AsString().size());
        case Value::Kind::Bytes:
            return take(kStringHeader + value.AsBytes().size());
        case Value::Kind::List: {
            if (depth >= LuaValues::kMaxDepth) return true;
            const List& list = value.AsList();
            // The division comes first so that the multiplication cannot overflow for a huge list.
            // A list of 3 integers takes 64 + 3 * 16 = 112 bytes, and the integers themselves add
            // nothing.
            if (list.size() > room / kArraySlot || !take(kTableHeader + list.size() * kArraySlot))
                return false;
            for (const Value& item : list)
                if (!TakeRoom(item, room, depth + 1)) return false;
            return true;
        }
        case Value::Kind::Map: {
            if (depth >= LuaValues::kMaxDepth) return true;
            const Map& map = value.AsMap();
            // Each key is charged as a string on top of its node. A map holding only "hp" = 5
            // takes 64 + 32 for the table and 32 + 2 for the key, 130 bytes in total.
            if (map.size() > room / kHashNode || !take(kTableHeader + map.size() * kHashNode)) return false;
            for (const auto& [key, item] : map)
                if (!take(kStringHeader + key.size()) || !TakeRoom(item, room, depth + 1)) return false;
            return true;
        }
        default:
            return true;  // no allocation, or the bridge's own (checked when the native call returns)
    }
}

// Strings, bytes, lists and maps from native code are made in Lua only when they fit under the cap.
bool Fits(ScriptDomain::Core& core, const Value& value) {
    switch (value.GetKind()) {
        case Value::Kind::String:
        case Value::Kind::Bytes:
        case Value::Kind::List:
        case Value::Kind::Map:
            break;
        default:
            return true;
    }
    // A failed TakeRoom has already used up part of its room, so the second attempt starts from a
    // new figure instead of the remainder.
    size_t room = core.Room();
    if (TakeRoom(value, room, 0)) return true;
    room = core.Room(true);
    return TakeRoom(value, room, 0);
}

}  // namespace

// The size check walks the whole value once, here at the top. The recursive overload does not
// repeat it, so nested items must be reached through this entry point to be counted.
bool LuaValues::Push(ScriptDomain::Core& core, lua_State* L, const Value& value, std::string& error) {
    if (!Fits(core, value)) {
        error = "not enough memory: a native value is beyond the script memory limit";
        return false;
    }
    return Push(core, L, value, error, 0);
}

bool LuaValues::To(ScriptDomain::Core& core, lua_State* L, int index, Value& out, std::string& error) {
    return To(core, L, index, out, error, 0);
}

// A scalar takes the one slot every caller has; a list or map asks for room per level.
bool LuaValues::Push(ScriptDomain::Core& core, lua_State* L, const Value& value, std::string& error,
                     int depth) {
    switch (value.GetKind()) {
        case Value::Kind::Nil:
            lua_pushnil(L);
            return true;
        case Value::Kind::Bool:
            lua_pushboolean(L, value.AsBool());
            return true;
        case Value::Kind::Int:
            lua_pushinteger(L, value.AsInt());
            return true;
        case Value::Kind::Float:
            lua_pushnumber(L, value.AsFloat());
            return true;
        case Value::Kind::String:
            lua_pushlstring(L, value.AsString().data(), value.AsString().size());
            return true;
        case Value::Kind::Bytes: {
            const Bytes& bytes = value.AsBytes();
            lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return true;
        }
        case Value::Kind::List: {
            // The outermost container has depth 0, so 100 nested levels pass and the 101st is
            // refused. Scalars inside the deepest allowed container still go through, because only
            // lists and maps test the depth.
            if (depth >= kMaxDepth) return TooDeep(error);
            // Checked before anything is pushed, so a failure here leaves the stack as it was. One
            // level holds at most its table, a key and the item being built.
            if (!lua_checkstack(L, 4)) return StackFull(error);
            const List& list = value.AsList();
            lua_createtable(L, SizeHint(list.size()), 0);
            for (size_t i = 0; i < list.size(); ++i) {
                if (!Push(core, L, list[i], error, depth + 1)) {
                    // The failed inner Push left nothing behind, so only this level's table has to
                    // go.
                    lua_pop(L, 1);
                    return false;
                }
                // Native index 0 becomes Lua key 1, and the call pops the item. Storing nil
                // creates no entry, so nil items become holes and trailing ones are lost when the
                // table is read back.
                lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
            }
            return true;
        }
        case Value::Kind::Map: {
            if (depth >= kMaxDepth) return TooDeep(error);
            if (!lua_checkstack(L, 4)) return StackFull(error);
            const Map& map = value.AsMap();
            lua_createtable(L, 0, SizeHint(map.size()));
            for (const auto& [key, item] : map) {
                lua_pushlstring(L, key.data(), key.size());
                if (!Push(core, L, item, error, depth + 1)) {
                    // Both the key and the unfinished table are on the stack at this point.
                    lua_pop(L, 2);
                    return false;
                }
                lua_rawset(L, -3);
            }
            return true;
        }
        case Value::Kind::Object:
        case Value::Kind::Record:
            LuaNativeObjects::Push(core, L, value);
            return true;
        case Value::Kind::Callable: {
            const CallablePtr& callable = value.AsCallable();
            auto* script = dynamic_cast<const LuaCallable*>(callable.get());
            if (!callable) {
                lua_pushnil(L);
            } else if (script && script->Belongs(core)) {
                script->PushFunction(L);
            } else {
                LuaNativeObjects::PushCallable(L, callable);
            }
            return true;
        }
        case Value::Kind::ScriptObject: {
            const ScriptObjectPtr& object = value.AsScriptObject();
            if (!object) {
                lua_pushnil(L);
                return true;
            }
            auto* script = dynamic_cast<const LuaScriptObject*>(object.get());
            // Unlike a callable, a foreign script object is refused: its table belongs to another
            // domain and gets no wrapper here.
            if (!script || !script->Belongs(core)) {
                error = fmt::format("a {} script object of another domain", object->TypeName());
                return false;
            }
            script->PushTable(L);
            return true;
        }
    }
    lua_pushnil(L);
    return true;
}

bool LuaValues::To(ScriptDomain::Core& core, lua_State* L, int index, Value& out, std::string& error,
                   int depth) {
    // A relative index would point at a different slot as soon as TableTo pushes a key or a
    // metatable.
    if (index < 0) index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        // An index past the top of the stack reads as nil, so an argument left out and an explicit
        // nil give the same value.
        case LUA_TNONE:
        case LUA_TNIL:
            out = Value();
            return true;
        case LUA_TBOOLEAN:
            out = Value(lua_toboolean(L, index) != 0);
            return true;
        case LUA_TNUMBER:
            if (lua_isinteger(L, index)) {
                out = Value(static_cast<int64_t>(lua_tointeger(L, index)));
            } else {
                out = Value(static_cast<double>(lua_tonumber(L, index)));
            }
            return true;
        case LUA_TSTRING: {
            size_t length = 0;
            // The explicit length keeps embedded zero bytes. Lua has one string type, so what was
            // pushed as Bytes comes back as a String.
            const char* text = lua_tolstring(L, index, &length);
            out = Value(std::string(text, length));
            return true;
        }
        case LUA_TTABLE:
            return TableTo(core, L, index, out, error, depth);
        case LUA_TFUNCTION:
            // A function that stands for a native callable gives back that callable, so a round
            // trip does not stack one wrapper on another.
            if (CallablePtr native = LuaNativeObjects::CallableAt(L, index)) {
                out = Value(std::move(native));
            } else {
                CallablePtr script = LuaCallable::Create(core, L, index);
                if (!script) {
                    error = "not enough memory: no room under the script memory limit for a callback";
                    return false;
                }
                out = Value(std::move(script));
            }
            return true;
        case LUA_TUSERDATA:
            if (const Value* held = LuaNativeObjects::HeldValue(L, index)) {
                out = *held;
                return true;
            }
            error = "a userdata that is not a native object has no value form";
            return false;
        case LUA_TTHREAD:
            out = Value(RoutineAdapter::FromThread(core, L, index));
            return true;
        default:
            error = fmt::format("a {} has no value form", luaL_typename(L, index));
            return false;
    }
}

// A class instance is a script object; a type or class table stands for its
// name; any other table is a list when its keys are 1..n (holes read as
// nil), else a map with integer keys written in decimal.
bool LuaValues::TableTo(ScriptDomain::Core& core, lua_State* L, int index, Value& out, std::string& error,
                        int depth) {
    // lua_getmetatable pushes only when there is a metatable, hence the pop inside the branch.
    // Classes are recognised by table address, so an ordinary table with some other metatable
    // falls through and is copied as plain data.
    if (lua_getmetatable(L, index)) {
        const LuaClass* cls = core.classes->OfTable(lua_topointer(L, -1));
        lua_pop(L, 1);
        if (cls) {
            out = Value(ScriptObjectPtr(LuaScriptObject::For(core, L, index, *cls)));
            return true;
        }
    }
    const void* table = lua_topointer(L, index);
    if (const TypeInfo* type = core.natives->TypeOfTable(table)) {
        out = Value(type->Name());
        return true;
    }
    if (const LuaClass* cls = core.classes->OfTable(table)) {
        out = Value(cls->fullName);
        return true;
    }
    // Tested only now because instances, types and classes are not descended into and so are
    // accepted at any depth.
    if (depth >= kMaxDepth) return TooDeep(error);
    if (!lua_checkstack(L, 4)) return StackFull(error);

    size_t count = 0;
    lua_Integer maxKey = 0;
    bool listKeys = true;
    // The first pass looks only at keys. Lua's traversal order is unspecified, so whether the
    // table is a list is known only after the last key, and nothing is converted before that.
    lua_pushnil(L);
    while (lua_next(L, index)) {
        // Drops the value and leaves the key on top, where lua_next needs it for the following
        // step.
        lua_pop(L, 1);
        ++count;
        // lua_type is used because lua_isstring also accepts numbers. One string key is enough to
        // make the whole table a map.
        if (lua_type(L, -1) == LUA_TSTRING) {
            listKeys = false;
        } else if (lua_isinteger(L, -1)) {
            const lua_Integer key = lua_tointeger(L, -1);
            if (key < 1) listKeys = false;
            maxKey = std::max(maxKey, key);
        } else {
            // Booleans, fractional numbers, tables and the like cannot be keys here. The key is
            // popped afterwards, since leaving the loop early means lua_next will not consume it.
            error = fmt::format("a table with {} keys has no value form", luaL_typename(L, -1));
            lua_pop(L, 1);
            return false;
        }
    }
    // A sparse list is kept only while it stays small, so {[1e9] = 1} cannot ask for a huge list.
    const bool isList = listKeys && static_cast<lua_Unsigned>(maxKey) <= 2 * count + 8;

    if (isList) {
        // Sized up front so items can be placed in any order; slots that no key fills stay nil.
        List items(static_cast<size_t>(maxKey));
        lua_pushnil(L);
        while (lua_next(L, index)) {
            // The key is at -2 and the value at -1. The first pass proved the keys to be between 1
            // and maxKey, so key - 1 is inside the vector.
            if (!To(core, L, -1, items[static_cast<size_t>(lua_tointeger(L, -2) - 1)], error, depth + 1)) {
                lua_pop(L, 2);
                return false;
            }
            lua_pop(L, 1);
        }
        out = Value::MakeList(std::move(items));
        return true;
    }
    Map items;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        std::string key;
        if (lua_type(L, -2) == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -2, &length);
            key.assign(text, length);
        } else {
            key = std::to_string(lua_tointeger(L, -2));  // never lua_tolstring: it would change the key
        }
        Value item;
        if (!To(core, L, -1, item, error, depth + 1)) {
            lua_pop(L, 2);
            return false;
        }
        // emplace keeps the entry already there, so of the integer key 1 and the string key "1"
        // the one visited first stays.
        items.emplace(std::move(key), std::move(item));
        lua_pop(L, 1);
    }
    out = Value::MakeMap(std::move(items));
    return true;
}

}  // namespace cs

/*
 * Builds script classes out of Lua tables and finds their methods for scripts and native callers.
 * Declare, which scripts reach as `class`, creates a class or re-declares it; SetUp wires the
 * table and its metatable, and PublishGlobal places a new class in the environment. Construct
 * makes instances whose metatable is the class table. Each class record is owned by the name index
 * and also found by its table's address; a registry reference keeps that table alive. Method
 * lookups walk the base chain with raw reads and match by parameter count.
 */
#include "scripthost/LuaClasses.h"

#include <fmt/format.h>

#include <cstring>

#include "engine/Object.h"
#include "scripthost/LuaBoundary.h"
#include "scripthost/LuaNativeObjects.h"
#include "scripthost/LuaNativeTypes.h"

namespace cs {

namespace {

// An instance of the class at `cls` with the arguments first..top; its ctor runs with them.
int Construct(lua_State* L, int cls, int first) {
    // This must come before lua_setmetatable: Lua marks an object for finalization at the moment
    // it gets a metatable that has a __gc field, and the class table is that metatable.
    if (LuaClasses::HasFinalizer(L, cls))
        return luaL_error(L, "finalizers (__gc) are not available to scripts");
    const int last = lua_gettop(L);
    // Class(1, 2) arrives as class, 1, 2, so first is 2, last is 3 and argc is 2. Without
    // arguments last is 1 and argc is 0.
    const int argc = last - first + 1;
    luaL_checkstack(L, argc + 4, "too many arguments");
    lua_createtable(L, 0, 0);
    const int object = lua_gettop(L);
    lua_pushvalue(L, cls);
    lua_setmetatable(L, object);
    // This read honours __index, so an inherited ctor is found. Only the nearest one runs; a base
    // ctor has to be called by the script itself.
    lua_getfield(L, object, "ctor");
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, object);
        for (int i = first; i <= last; ++i) lua_pushvalue(L, i);
        // An error in the ctor jumps straight out of here. That is allowed because this frame and
        // those of New and CallClass own no C++ objects.
        lua_call(L, argc + 1, 0);
    } else {
        lua_pop(L, 1);
    }
    lua_pushvalue(L, object);
    return 1;
}

// Class.New(...); Class:New(...) works too (the class is not passed on).
int New(lua_State* L) {
    if (lua_rawequal(L, 1, lua_upvalueindex(1))) lua_remove(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    return Construct(L, 1, 2);
}

// Class(...)
int CallClass(lua_State* L) {
    return Construct(L, 1, 2);
}

// t[name] = the value on top (popped), without metamethods.
void RawSetField(lua_State* L, int table, const char* name) {
    table = lua_absindex(L, table);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

}  // namespace

const TypeInfo* LuaClass::NativeRoot() const {
    for (const LuaClass* c = this; c; c = c->base)
        if (c->nativeBase) return c->nativeBase;
    return nullptr;
}

void LuaClasses::Install(lua_State* L, int envIndex) {
    envIndex = lua_absindex(L, envIndex);
    lua_pushcfunction(L, &LuaTrampoline<&LuaClasses::Declare>);
    lua_setfield(L, envIndex, "class");
}

const LuaClass* LuaClasses::Find(std::string_view fullName) const {
    auto it = _byName.find(fullName);
    return it == _byName.end() ? nullptr : it->second.get();
}

const LuaClass* LuaClasses::OfTable(const void* table) const {
    auto it = _byTable.find(table);
    return it == _byTable.end() ? nullptr : it->second;
}

bool LuaClasses::IsA(const LuaClass& cls, std::string_view fullName) {
    for (const LuaClass* c = &cls; c; c = c->base) {
        if (c->fullName == fullName) return true;
        for (const TypeInfo* t = c->nativeBase; t; t = t->Base())
            if (t->Name() == fullName) return true;
    }
    return false;
}

// Looked up once per function (getinfo and getlocal are not cheap), then cached.
bool LuaClasses::HasFinalizer(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE) return false;
    lua_pushliteral(L, "__gc");
    // Pushing the key moves a relative index down by one, so -1 becomes -2; a positive index stays
    // as it is.
    const bool has = lua_rawget(L, index < 0 ? index - 1 : index) != LUA_TNIL;
    lua_pop(L, 1);
    return has;
}

LuaFunctionShape LuaClasses::ShapeOf(lua_State* L, int index) {
    index = lua_absindex(L, index);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptDomain::Core::Of(L).shapeCacheRef);
    const int cache = lua_gettop(L);
    lua_pushvalue(L, index);
    LuaFunctionShape shape;
    if (lua_rawget(L, cache) == LUA_TNUMBER) {
        const lua_Integer packed = lua_tointeger(L, -1);
        lua_settop(L, cache - 1);
        shape.paramCount = static_cast<int>(packed >> 2);
        shape.vararg = (packed & 1) != 0;
        shape.hasSelf = (packed & 2) != 0;
        return shape;
    }
    lua_pop(L, 1);
    lua_Debug ar;
    lua_pushvalue(L, index);
    // The ">" option pops the function. For a C function Lua reports no parameters and vararg, so
    // its shape accepts any count.
    lua_getinfo(L, ">u", &ar);
    shape.paramCount = ar.nparams;
    shape.vararg = ar.isvararg != 0;
    if (ar.nparams > 0) {
        lua_pushvalue(L, index);
        // The name is null when the function carries no debug information; a self parameter is
        // then counted like any other. With a null lua_Debug nothing is pushed, so the pop below
        // removes the function copy.
        const char* first = lua_getlocal(L, nullptr, 1);
        lua_pop(L, 1);
        shape.hasSelf = first && std::strcmp(first, "self") == 0;
        if (shape.hasSelf) --shape.paramCount;
    }
    lua_pushvalue(L, index);
    // The count sits above two flag bits. For function(self, a, ...) the count is 1, so the packed
    // value is 4 + 2 + 1 = 7, and 7 >> 2 gives back 1.
    lua_pushinteger(L, lua_Integer{shape.paramCount} << 2 | (shape.hasSelf ? 2 : 0) | (shape.vararg ? 1 : 0));
    lua_rawset(L, cache);
    lua_settop(L, cache - 1);
    return shape;
}

bool LuaClasses::PushMethod(lua_State* L, const LuaClass& cls, std::string_view name, int paramCount,
                            LuaFunctionShape& shape) {
    const int top = lua_gettop(L);
    lua_pushlstring(L, name.data(), name.size());
    // Slots in each round: top+1 the name, top+2 the class table, top+3 the value found. A
    // function that does not accept the count doesn't end the search: if a derived Run(a) hides a
    // base Run(a, b), two arguments reach the base one.
    for (const LuaClass* c = &cls; c; c = c->base) {
        PushTable(L, *c);
        lua_pushvalue(L, top + 1);
        lua_rawget(L, top + 2);
        if (lua_isfunction(L, top + 3)) {
            const LuaFunctionShape found = ShapeOf(L, top + 3);
            if (found.Accepts(paramCount)) {
                lua_replace(L, top + 1);
                lua_settop(L, top + 1);
                shape = found;
                return true;
            }
        }
        lua_settop(L, top + 1);
    }
    lua_settop(L, top);
    return false;
}

bool LuaClasses::PushInvoked(lua_State* L, std::string_view fullName, std::string_view name, int paramCount,
                             LuaFunctionShape& shape) {
    if (!_lastSite || _lastSite->first.second != name || _lastSite->first.first != fullName) {
        auto it = _sites.find(SiteLookup(fullName, name));
        if (it == _sites.end()) {
            const LuaClass* cls = Find(fullName);
            if (!cls) return false;  // misses are not kept: callers may ask for anything
            Site site;
            site.cls = cls;
            lua_pushlstring(L, name.data(), name.size());
            site.nameRef = luaL_ref(L, LUA_REGISTRYINDEX);
            it = _sites.emplace(SiteKey(fullName, name), site).first;
        }
        // Elements of an unordered_map keep their address when it rehashes, and sites are not
        // erased, so this pointer survives later insertions.
        _lastSite = &*it;
    }
    Site& site = _lastSite->second;
    const int top = lua_gettop(L);
    for (const LuaClass* c = site.cls; c; c = c->base) {
        PushTable(L, *c);
        lua_rawgeti(L, LUA_REGISTRYINDEX, site.nameRef);
        if (lua_rawget(L, top + 1) == LUA_TFUNCTION) {
            const void* function = lua_topointer(L, top + 2);
            // The chain is read again on each call, so a redefined method takes effect at once.
            // Only the shape is reused, and only while the same function is found.
            const LuaFunctionShape found = function == site.function ? site.shape : ShapeOf(L, top + 2);
            if (found.Accepts(paramCount)) {
                if (function != site.function) {
                    // On the first hit functionRef is still LUA_NOREF, which luaL_unref ignores.
                    luaL_unref(L, LUA_REGISTRYINDEX, site.functionRef);
                    lua_pushvalue(L, top + 2);
                    site.functionRef = luaL_ref(L, LUA_REGISTRYINDEX);
                    site.function = function;
                    site.shape = found;
                }
                shape = found;
                return true;
            }
        }
        lua_settop(L, top);
    }
    return false;
}

void LuaClasses::GetMember(lua_State* L, const LuaClass& cls) {
    const int key = lua_gettop(L);
    for (const LuaClass* c = &cls; c; c = c->base) {
        PushTable(L, *c);
        lua_pushvalue(L, key);
        lua_rawget(L, -2);
        // Only nil passes the search on to the base; a field set to false counts as found.
        if (!lua_isnil(L, -1)) {
            lua_replace(L, key);
            lua_settop(L, key);
            return;
        }
        lua_pop(L, 2);
    }
    lua_pushnil(L);
    lua_replace(L, key);
}

// class(fullName [, base]): base is a class table, a native type table, or
// the name of either. Declaring a name again returns the same table (so a
// reloaded file redefines its methods in place) and takes the new base.
int LuaClasses::Declare(lua_State* L, ScriptDomain::Core& core) {
    LuaClasses& self = *core.classes;
    // The type is tested directly because lua_isstring would also accept a number.
    if (lua_type(L, 1) != LUA_TSTRING || lua_rawlen(L, 1) == 0) {
        core.error = "class needs a full name (\"NameSpace.Class\")";
        return LuaBoundary::kRaise;
    }
    const std::string fullName = lua_tostring(L, 1);
    const LuaClass* base = nullptr;
    const TypeInfo* nativeBase = nullptr;
    const int baseType = lua_type(L, 2);
    if (baseType == LUA_TTABLE) {
        const void* table = lua_topointer(L, 2);
        base = self.OfTable(table);
        if (!base) nativeBase = core.natives->TypeOfTable(table);
    } else if (baseType == LUA_TSTRING) {
        // Script classes are tried first, so one hides a native type of the same name. At most one
        // of base and nativeBase ends up set.
        base = self.Find(lua_tostring(L, 2));
        if (!base) nativeBase = TypeRegistry::Instance().Find(lua_tostring(L, 2));
    }
    if (baseType != LUA_TNONE && baseType != LUA_TNIL && !base && !nativeBase) {
        core.error = fmt::format("the base of {} is not a script class or a native type", fullName);
        return LuaBoundary::kRaise;
    }
    // If B derives from A, declaring A with base B would close a loop, and the walks along base
    // would not end for a missing name.
    for (const LuaClass* c = base; c; c = c->base) {
        if (c->fullName == fullName) {
            core.error = fmt::format("{} cannot derive from itself", fullName);
            return LuaBoundary::kRaise;
        }
    }

    auto it = self._byName.find(fullName);
    LuaClass* cls = it == self._byName.end() ? nullptr : it->second.get();
    if (cls) {
        PushTable(L, *cls);
        // Leaving the base out keeps the old one, while an explicit nil clears it. SetUp runs
        // again because the kind of __index depends on the native root.
        if (baseType != LUA_TNONE) {
            cls->base = base;
            cls->nativeBase = nativeBase;
            SetUp(L, lua_gettop(L), *cls);
        }
        return 1;
    }
    auto made = std::make_unique<LuaClass>();
    made->fullName = fullName;
    made->base = base;
    made->nativeBase = nativeBase;
    lua_createtable(L, 0, 4);
    const int table = lua_gettop(L);
    lua_pushvalue(L, table);
    made->tableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    made->table = lua_topointer(L, table);
    // The record lives on the heap, so its address survives the move into the map. Derived
    // classes, _byTable and the closure made in SetUp all hold that address.
    cls = made.get();
    self._byTable[cls->table] = cls;
    self._byName.emplace(fullName, std::move(made));
    SetUp(L, table, *cls);
    PublishGlobal(L, core, table, fullName);
    lua_settop(L, table);
    return 1;
}

// Instance lookups of a class with a native root: the class chain, then the peer's native members.
int LuaClasses::InstanceIndex(lua_State* L, ScriptDomain::Core& core) {
    const auto* cls = static_cast<const LuaClass*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_settop(L, 2);
    // GetMember overwrites the key it is given, and PeerIndex still needs the original in slot 2.
    lua_pushvalue(L, 2);
    GetMember(L, *cls);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_pushliteral(L, "peer");
    // This has to be a raw read: an ordinary one on an instance without a peer would call this
    // function again without end.
    lua_rawget(L, 1);
    if (lua_type(L, -1) != LUA_TUSERDATA) return 0;
    return LuaNativeObjects::PeerIndex(L, core, 1, lua_gettop(L), 2);
}

void LuaClasses::SetUp(lua_State* L, int tableIndex, LuaClass& cls) {
    lua_pushlstring(L, cls.fullName.data(), cls.fullName.size());
    RawSetField(L, tableIndex, "__name");
    lua_pushvalue(L, tableIndex);
    lua_pushcclosure(L, &New, 1);
    RawSetField(L, tableIndex, "New");
    if (cls.NativeRoot()) {
        lua_pushlightuserdata(L, &cls);
        lua_pushcclosure(L, &LuaTrampoline<&LuaClasses::InstanceIndex>, 1);
    } else {
        // A miss in the class table then goes on through its own metatable to the base table.
        lua_pushvalue(L, tableIndex);
    }
    RawSetField(L, tableIndex, "__index");

    // The metatable is made afresh each time, so a class that lost its script base keeps no
    // __index to it.
    lua_createtable(L, 0, 2);
    const int meta = lua_gettop(L);
    lua_pushcfunction(L, &CallClass);
    RawSetField(L, meta, "__call");
    if (cls.base) {
        PushTable(L, *cls.base);
        RawSetField(L, meta, "__index");
    }
    lua_setmetatable(L, tableIndex);
}

// The class is also reachable as a global by its full name, through nested
// tables made as needed; a step that is a native type or namespace is that
// native table (the class is stored in it raw). A step taken by something
// other than a table, or a last step taken by something other than a class,
// leaves the global alone.
void LuaClasses::PublishGlobal(lua_State* L, ScriptDomain::Core& core, int tableIndex,
                               const std::string& fullName) {
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.envRef);
    size_t start = 0;
    for (;;) {
        // For "Game.Units.Tank" the steps are "Game", "Units" and "Tank". PushGlobal is asked for
        // the path so far, "Game" and then "Game.Units", and the class is stored under "Tank".
        const size_t dot = fullName.find('.', start);
        const std::string part =
            fullName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const int parent = lua_gettop(L);
        lua_pushlstring(L, part.data(), part.size());
        // Reads and writes are raw because a metamethod on one of these tables could raise an
        // error through this frame, which owns C++ strings.
        lua_rawget(L, parent);
        if (dot == std::string::npos) {
            if (lua_isnil(L, -1) || core.classes->OfTable(lua_topointer(L, -1))) {
                lua_pushlstring(L, part.data(), part.size());
                lua_pushvalue(L, tableIndex);
                lua_rawset(L, parent);
            }
            break;
        }
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            if (!core.natives->PushGlobal(L, std::string_view(fullName).substr(0, dot)))
                lua_createtable(L, 0, 2);
            lua_pushlstring(L, part.data(), part.size());
            // A copy is stored; the table itself stays on top and is the parent in the next round.
            lua_pushvalue(L, -2);
            lua_rawset(L, parent);
        } else if (!lua_istable(L, -1)) {
            break;
        }
        start = dot + 1;
    }
    lua_settop(L, top);
}

}  // namespace cs

/*
 * Turns engine objects, records and native callables into Lua values and routes what scripts do
 * with them back to native code. Push wraps a Value in a userdata and keeps it in a cache keyed by
 * object address, so one object keeps one identity in Lua. Member reads start in Index, which
 * answers cached methods at once and leaves the rest to IndexBody and the type's member cache;
 * writes go through NewIndex to LuaNativeTypes::WriteField. Bodies report failure by filling
 * core.error and returning kRaise. Each holder carries a `live` flag that its finalizer clears,
 * and the code that reads a holder tests it first.
 */
#include "scripthost/LuaNativeObjects.h"

#include <fmt/format.h>

#include <new>
#include <vector>

#include "engine/Object.h"
#include "scripthost/LuaBoundary.h"
#include "scripthost/LuaNativeTypes.h"
#include "scripthost/LuaValues.h"

namespace cs {

namespace {

constexpr uint32_t kObjectMagic = 0x314A424F;    // "OBJ1"
constexpr uint32_t kCallableMagic = 0x31434E46;  // "FNC1"

// The payload of an object userdata. `live` goes false when Lua collects it
// (the Value is destroyed then); `type` stays readable after the engine
// object is destroyed.
struct ObjectHolder {
    uint32_t magic;
    bool live;
    const TypeInfo* type;
    Value value;
};

// The payload of the userdata that a native function's closure keeps as its upvalue. `live` works
// as in ObjectHolder: it goes false once the callable has been destroyed.
struct CallableHolder {
    uint32_t magic;
    bool live;
    CallablePtr callable;
};

// Scripts cannot make userdata, so size and magic identify ours (a light
// userdata, never given to scripts anyway, has size 0).
ObjectHolder* HolderAt(lua_State* L, int index) {
    auto* holder = static_cast<ObjectHolder*>(lua_touserdata(L, index));
    // The size is compared before the magic is read, so a smaller block is never read past its
    // end.
    if (!holder || lua_rawlen(L, index) != sizeof(ObjectHolder)) return nullptr;
    return holder->magic == kObjectMagic ? holder : nullptr;
}

// Null covers three cases: not one of our userdata, a holder already finalized, and a holder whose
// engine object has been destroyed.
Object* LiveObject(ObjectHolder* holder) {
    return holder && holder->live ? holder->value.AsObject() : nullptr;
}

// Only real strings go through lua_tostring, which would turn a number key into a string in place.
// Other keys give their type name, so obj[5] is reported as "number".
const char* KeyText(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : luaL_typename(L, index);
}

int Destroyed(ScriptDomain::Core& core, const TypeInfo& type, const char* member) {
    core.error = fmt::format("object was destroyed: {}.{}", type.Name(), member);
    return LuaBoundary::kRaise;
}

int ReadField(lua_State* L, ScriptDomain::Core& core, const LuaMember& member, const Object& object) {
    // A member without a getter is write-only, so reading it raises instead of giving nil.
    if (!member.field->get) {
        core.error = fmt::format("{}.{} cannot be read", member.binding->type->Name(), member.name);
        return LuaBoundary::kRaise;
    }
    return LuaValues::Push(core, L, member.field->get(&object), core.error) ? 1 : LuaBoundary::kRaise;
}

// Expects the value on top of the stack and pops it. The name is pushed above the value and then
// moved below it, the order lua_rawset needs.
void RawSetField(lua_State* L, int table, const char* name) {
    table = lua_absindex(L, table);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

// Only the address matters: it is a registry key that no other code can produce by accident.
char gCallableMetaKey;

}  // namespace

void LuaNativeObjects::Push(ScriptDomain::Core& core, lua_State* L, const Value& value) {
    Object* object = value.AsObject();
    if (!object) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.objectCacheRef);
    const int cache = lua_gettop(L);
    // The address may have been reused by a newer object: the entry counts
    // only when its holder still reaches this very object.
    if (lua_rawgetp(L, cache, object) == LUA_TUSERDATA) {
        ObjectHolder* held = HolderAt(L, -1);
        if (LiveObject(held) == object) {
            // A holder first made from a weak reference is upgraded when the same object arrives
            // as a record; without this the cached userdata would not keep the record alive.
            if (value.IsRecord() && !held->value.IsRecord())
                held->value = value;  // shares ownership from now on
            lua_remove(L, cache);
            return;
        }
    }
    // Drops either nil or the stale userdata left by an earlier object at this address; the store
    // below overwrites that entry.
    lua_pop(L, 1);
    PushMetatable(L, core.natives->BindingFor(object->GetType()));
    void* memory = lua_newuserdatauv(L, sizeof(ObjectHolder), 0);
    new (memory) ObjectHolder{kObjectMagic, true, &object->GetType(), value};
    // The metatable was pushed first, so it is swapped above the userdata. It is attached only
    // after the holder is constructed, so __gc can never meet an unbuilt Value.
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, cache, object);
    lua_remove(L, cache);
}

// A non-null result does not mean the engine object still exists, so callers must also test
// AsObject(). The pointer leads into the userdata itself and is valid only while that stays
// referenced.
const Value* LuaNativeObjects::HeldValue(lua_State* L, int index) {
    ObjectHolder* holder = HolderAt(L, index);
    return holder && holder->live ? &holder->value : nullptr;
}

// Builds the type's metatable on first use and later fetches it by reference. The closures hold
// the binding as a raw pointer, so the binding must outlive them and keep its address.
void LuaNativeObjects::PushMetatable(lua_State* L, LuaTypeBinding& binding) {
    if (binding.metatableRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, binding.metatableRef);
        return;
    }
    lua_createtable(L, 0, 0);
    const int cache = lua_gettop(L);
    // One cache table is reached two ways: through instanceCacheRef by PushCached and Redirect,
    // and as an upvalue by Index, which saves a registry read on each hit. It must therefore be
    // emptied in place and never swapped for a new table.
    lua_pushvalue(L, cache);
    binding.instanceCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_createtable(L, 0, 9);
    const int meta = lua_gettop(L);
    lua_pushlightuserdata(L, &binding);
    lua_pushvalue(L, cache);
    lua_pushcclosure(L, &LuaNativeObjects::Index, 2);
    RawSetField(L, meta, "__index");
    lua_pushlightuserdata(L, &binding);
    lua_pushcclosure(L, &LuaTrampoline<&LuaNativeObjects::NewIndex>, 1);
    RawSetField(L, meta, "__newindex");
    lua_pushcfunction(L, &LuaTrampoline<&LuaNativeObjects::Equal>);
    RawSetField(L, meta, "__eq");
    lua_pushcfunction(L, &LuaTrampoline<&LuaNativeObjects::ToString>);
    RawSetField(L, meta, "__tostring");
    lua_pushlightuserdata(L, &binding);
    lua_pushcclosure(L, &LuaTrampoline<&LuaNativeObjects::CallSelf>, 1);
    RawSetField(L, meta, "__call");
    lua_pushcfunction(L, &LuaNativeObjects::Collect);
    RawSetField(L, meta, "__gc");
    lua_pushstring(L, binding.type->Name().c_str());
    RawSetField(L, meta, "__name");
    lua_pushliteral(L, "native object");
    RawSetField(L, meta, "__metatable");  // scripts cannot reach (or call) __gc

    lua_remove(L, cache);
    // luaL_ref pops what it stores, so a copy is referenced and the original stays as the result.
    lua_pushvalue(L, -1);
    binding.metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

// The usual case, a method of a live object, is a plain cache hit that
// needs no body; everything else (fields, misses, destroyed objects) does.
// Only our metatables carry this function, so the indexed value is an object userdata.
int LuaNativeObjects::Index(lua_State* L) {
    if (LiveObject(static_cast<ObjectHolder*>(lua_touserdata(L, 1)))) {
        lua_pushvalue(L, 2);
        // Only a function ends the lookup here. A field marker, a remembered miss and an empty
        // slot all go on to the body.
        if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TFUNCTION) return 1;
        // Drops the cache value so the body starts with just the object and the key.
        lua_settop(L, 2);
    }
    const int results = LuaBoundary::RunBody(L, &LuaNativeObjects::IndexBody);
    // lua_error does not return; it raises the value on top of the stack.
    return results == LuaBoundary::kRaise ? lua_error(L) : results;
}

// Each name has one of three values in the cache: a function for a method, a light userdata
// pointing at the LuaMember for a field or property, and false for a name known to be missing. An
// empty slot is resolved by PushCached, which fills it for next time.
int LuaNativeObjects::IndexBody(lua_State* L, ScriptDomain::Core& core) {
    auto& binding = *static_cast<LuaTypeBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_settop(L, 2);
    Object* object = LiveObject(HolderAt(L, 1));
    // Checked before the lookup, so even an unknown name on a destroyed object reports the
    // destruction.
    if (!object) return Destroyed(core, *binding.type, KeyText(L, 2));
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TNIL) {
        lua_pop(L, 1);
        core.natives->PushCached(L, binding, 2, false);
    }
    switch (lua_type(L, -1)) {
        case LUA_TFUNCTION:
            return 1;
        case LUA_TLIGHTUSERDATA:
            // The cache holds the member and not its value, so the getter runs on every read.
            return ReadField(L, core, *static_cast<const LuaMember*>(lua_touserdata(L, -1)), *object);
        default:
            core.error = fmt::format("{} has no member {}", binding.type->Name(), KeyText(L, 2));
            return LuaBoundary::kRaise;
    }
}

int LuaNativeObjects::NewIndex(lua_State* L, ScriptDomain::Core& core) {
    auto& binding = *static_cast<LuaTypeBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    const char* key = KeyText(L, 2);
    Object* object = LiveObject(HolderAt(L, 1));
    if (!object) return Destroyed(core, *binding.type, key);
    // MemberOf expects a name, so a key that is not a string gives a null member, which WriteField
    // reports as having no such field.
    const LuaMember* member =
        lua_type(L, 2) == LUA_TSTRING ? &core.natives->MemberOf(binding, key, false) : nullptr;
    return LuaNativeTypes::WriteField(L, core, *binding.type, member, key, "field or property", object);
}

int LuaNativeObjects::Equal(lua_State* L, ScriptDomain::Core&) {
    ObjectHolder* a = HolderAt(L, 1);
    ObjectHolder* b = HolderAt(L, 2);
    bool same = false;
    if (a && b && a->live && b->live) {
        Object* object = a->value.AsObject();
        // Two holders are equal when they reach the same object. If the first reaches none, the
        // held Values are compared instead.
        same = object ? object == b->value.AsObject() : a->value == b->value;
    }
    lua_pushboolean(L, same);
    return 1;
}

int LuaNativeObjects::ToString(lua_State* L, ScriptDomain::Core&) {
    ObjectHolder* holder = HolderAt(L, 1);
    // A finalized holder has no Value left to print, so it reads "null".
    const std::string text = holder && holder->live ? holder->value.ToString() : std::string("null");
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// obj(): the object itself, so a singleton reached through a static
// property reads either way (DataCenter.GetIns and DataCenter.GetIns()).
int LuaNativeObjects::CallSelf(lua_State* L, ScriptDomain::Core& core) {
    // The object itself is the first argument: obj() arrives with a stack of 1, obj(5) with 2.
    if (lua_gettop(L) == 1) {
        lua_pushvalue(L, 1);
        return 1;
    }
    const auto& binding = *static_cast<const LuaTypeBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    core.error = fmt::format("a {} object cannot be called with arguments", binding.type->Name());
    return LuaBoundary::kRaise;
}

int LuaNativeObjects::Collect(lua_State* L) {
    ObjectHolder* holder = HolderAt(L, 1);
    if (holder && holder->live) {
        // Cleared before the destructor runs, so a second pass does nothing and any later use of
        // the userdata sees it as gone. Lua frees the memory, so only the Value is destroyed here.
        holder->live = false;
        holder->value.~Value();
    }
    return 0;
}

void LuaNativeObjects::PushCallable(lua_State* L, const CallablePtr& callable) {
    // All callables share one metatable, created by the first push and kept in the registry under
    // the key's address.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &gCallableMetaKey) == LUA_TNIL) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 2);
        const int meta = lua_gettop(L);
        lua_pushcfunction(L, &LuaNativeObjects::CollectCallable);
        RawSetField(L, meta, "__gc");
        lua_pushliteral(L, "native function");
        RawSetField(L, meta, "__metatable");
        lua_pushvalue(L, meta);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &gCallableMetaKey);
    }
    void* memory = lua_newuserdatauv(L, sizeof(CallableHolder), 0);
    new (memory) CallableHolder{kCallableMagic, true, callable};
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    // The userdata becomes the closure's upvalue, so the callable lives as long as the Lua
    // function does.
    lua_pushcclosure(L, &LuaTrampoline<&LuaNativeObjects::CallNative>, 1);
}

CallablePtr LuaNativeObjects::CallableAt(lua_State* L, int index) {
    index = lua_absindex(L, index);
    // The C function pointer tells our closures from other functions; only then does upvalue 1
    // have a known meaning.
    if (lua_tocfunction(L, index) != &LuaTrampoline<&LuaNativeObjects::CallNative>) return nullptr;
    lua_getupvalue(L, index, 1);
    auto* holder = static_cast<CallableHolder*>(lua_touserdata(L, -1));
    // The callable is copied out before the pop, so the caller does not depend on the userdata
    // staying alive.
    CallablePtr callable =
        holder && holder->magic == kCallableMagic && holder->live ? holder->callable : nullptr;
    lua_pop(L, 1);
    return callable;
}

int LuaNativeObjects::CallNative(lua_State* L, ScriptDomain::Core& core) {
    auto* holder = static_cast<CallableHolder*>(lua_touserdata(L, lua_upvalueindex(1)));
    const CallablePtr callable = holder->live ? holder->callable : nullptr;
    if (!callable) {
        core.error = "the native function is gone";
        return LuaBoundary::kRaise;
    }
    std::vector<Value> args(static_cast<size_t>(lua_gettop(L)));
    // Stack slots count from 1 and the vector from 0. The first argument that fails to convert
    // stops the call before anything native has run.
    for (size_t i = 0; i < args.size(); ++i)
        if (!LuaValues::To(core, L, static_cast<int>(i) + 1, args[i], core.error)) return LuaBoundary::kRaise;
    const Value result = callable->Invoke(args);
    return LuaValues::Push(core, L, result, core.error) ? 1 : LuaBoundary::kRaise;
}

int LuaNativeObjects::CollectCallable(lua_State* L) {
    auto* holder = static_cast<CallableHolder*>(lua_touserdata(L, 1));
    if (holder && holder->magic == kCallableMagic && holder->live) {
        holder->live = false;
        holder->callable.~CallablePtr();
    }
    return 0;
}

int LuaNativeObjects::PeerIndex(lua_State* L, ScriptDomain::Core& core, int instanceIndex, int peerIndex,
                                int keyIndex) {
    ObjectHolder* holder = HolderAt(L, peerIndex);
    // Returning 0 tells the caller that the peer has no answer; it is not an error.
    if (!holder || !holder->live || lua_type(L, keyIndex) != LUA_TSTRING) return 0;
    const char* key = lua_tostring(L, keyIndex);
    LuaMember& member = core.natives->MemberOf(core.natives->BindingFor(*holder->type), key, false);
    // Tested before the object is, so an unknown name on a destroyed peer still returns 0, while a
    // known member raises.
    if (!member.field && !member.Callable()) return 0;
    Object* object = holder->value.AsObject();
    if (!object) return Destroyed(core, *holder->type, key);
    if (member.field) return ReadField(L, core, member, *object);
    // The upvalue order is what BoundCall relies on: 1 the method, 2 the peer, 3 the script
    // object.
    core.natives->PushClosure(L, member);
    lua_pushvalue(L, peerIndex);
    lua_pushvalue(L, instanceIndex);
    lua_pushcclosure(L, &LuaNativeObjects::BoundCall, 3);
    return 1;
}

// A peer method reached through a script object: a colon call passes the
// script object first, and the peer takes its place.
int LuaNativeObjects::BoundCall(lua_State* L) {
    luaL_checkstack(L, 3, nullptr);
    int argc = lua_gettop(L);
    // With a script object s, s:Move(5) arrives as (s, 5) and becomes (peer, 5). A plain f(5)
    // arrives as (5), the peer is inserted, and argc goes from 1 to 2.
    if (argc >= 1 && lua_rawequal(L, 1, lua_upvalueindex(3))) {
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_replace(L, 1);
    } else {
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_insert(L, 1);
        ++argc;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, argc, LUA_MULTRET);
    // lua_call has consumed the function and its arguments, so what remains on the stack is
    // exactly the results.
    return lua_gettop(L);
}

int LuaNativeObjects::IsAlive(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    ObjectHolder* holder = HolderAt(L, 1);
    // Values that are not native objects, such as numbers or plain tables, count as alive.
    lua_pushboolean(L, !holder || LiveObject(holder) != nullptr);
    return 1;
}

}  // namespace cs

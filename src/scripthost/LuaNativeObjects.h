#pragma once

#include <lua.hpp>

#include "engine/Value.h"
#include "scripthost/LuaCore.h"

namespace cs {

struct LuaTypeBinding;

// Native objects and native callables as Lua values.
//
// An object or record is a userdata holding its Value (a weak reference
// for engine objects, shared ownership for records), with one metatable
// per type. The same object always gives the same userdata while it is
// referenced. Members are read, written and called through the type's
// member cache; every member access of a destroyed engine object raises
// "object was destroyed". A native callable is a Lua function (a closure
// over a userdata holding it) and converts back to the same callable.
class LuaNativeObjects {
public:
    // Pushes the userdata of an object or record; nil for none or a destroyed object.
    static void Push(ScriptDomain::Core& core, lua_State* L, const Value& value);
    // The Value held by the object userdata at `index`; null for anything else.
    static const Value* HeldValue(lua_State* L, int index);

    static void PushCallable(lua_State* L, const CallablePtr& callable);
    // The native callable a function at `index` wraps; null for any other value.
    static CallablePtr CallableAt(lua_State* L, int index);

    // The member `key` of a script object's native peer: a field or property
    // value, or a method bound to the peer (so a colon call on the script
    // object reaches it); nothing pushed, 0 returned, when the peer has no
    // such member. A body helper.
    static int PeerIndex(lua_State* L, ScriptDomain::Core& core, int instanceIndex, int peerIndex,
                         int keyIndex);

    // IsAlive(v): false for nil and for destroyed engine objects.
    static int IsAlive(lua_State* L);

private:
    static void PushMetatable(lua_State* L, LuaTypeBinding& binding);
    static int Index(lua_State* L);
    static int IndexBody(lua_State* L, ScriptDomain::Core& core);
    static int NewIndex(lua_State* L, ScriptDomain::Core& core);
    static int Equal(lua_State* L, ScriptDomain::Core& core);
    static int ToString(lua_State* L, ScriptDomain::Core& core);
    static int CallSelf(lua_State* L, ScriptDomain::Core& core);
    static int Collect(lua_State* L);
    static int CallNative(lua_State* L, ScriptDomain::Core& core);
    static int CollectCallable(lua_State* L);
    static int BoundCall(lua_State* L);
};

}  // namespace cs

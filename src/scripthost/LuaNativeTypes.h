#pragma once

#include <lua.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/Object.h"
#include "scripthost/LuaCore.h"

namespace cs {

struct LuaTypeBinding;

// One member name of a native type as scripts reach it, resolved once:
// instance members through objects (`obj.x`, `obj:M()`), static members
// through the type table (`T.X`, `T.M()`).
struct LuaMember {
    const LuaTypeBinding* binding = nullptr;
    std::string name;
    bool isStatic = false;
    const FieldInfo* field = nullptr;       // a field or property of that name
    bool hasMethod = false;                 // some method of that name and kind
    const Redirection* redirect = nullptr;  // calls go to this handler instead
    int closureRef = LUA_NOREF;             // the Lua function that calls it
    bool Callable() const { return hasMethod || redirect; }
    // The method for argc arguments (exact arity first, then a variadic one).
    const MethodInfo* Method(int argc) const;

private:
    static constexpr int kCachedArities = 8;
    mutable std::array<const MethodInfo*, kCachedArities> _byArity{};
    mutable std::array<bool, kCachedArities> _resolved{};
};

// What the bridge built for one native type: the metatable of its objects,
// its type table and the per-name member caches (Lua tables from a member
// name to its function, its LuaMember as light userdata, or false).
struct LuaTypeBinding {
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Members = std::unordered_map<std::string, std::unique_ptr<LuaMember>, NameHash, std::equal_to<>>;

    const TypeInfo* type = nullptr;
    int metatableRef = LUA_NOREF;
    int instanceCacheRef = LUA_NOREF;
    int typeTableRef = LUA_NOREF;
    int staticCacheRef = LUA_NOREF;
    Members members[2];  // instance, static
};

// Native types as Lua sees them: type tables reachable as globals by type
// name (dotted names through nested lookups), static member access, method
// calls by name and argument count, and redirections of native methods to
// handlers.
class LuaNativeTypes {
public:
    explicit LuaNativeTypes(ScriptDomain::Core& core) : _core(core) {}

    LuaTypeBinding& BindingFor(const TypeInfo& type);
    LuaMember& MemberOf(LuaTypeBinding& binding, std::string_view name, bool isStatic);

    // Pushes what the member cache holds for the string at keyIndex,
    // resolving it on first use: a function (methods, nested types as
    // tables on the static side), a light userdata (fields and
    // properties), or false (no such member).
    void PushCached(lua_State* L, LuaTypeBinding& binding, int keyIndex, bool isStatic);
    // Pushes the member's calling function.
    void PushClosure(lua_State* L, LuaMember& member);

    // Calls the member with the arguments on the stack (the receiver first
    // for an instance member); pushes the result. A body.
    static int Call(lua_State* L, ScriptDomain::Core& core, LuaMember& member);
    // Writes the value at stack index 3 into a field or property member of
    // `target` (null for a static one). `member` null or not a field: the
    // error names `key` as a missing `what` ("field or property"). A body.
    static int WriteField(lua_State* L, ScriptDomain::Core& core, const TypeInfo& type, const LuaMember* member,
                          std::string_view key, std::string_view what, Object* target);

    // A type table or namespace table for a global name; false, nothing pushed, when there is none.
    bool PushGlobal(lua_State* L, std::string_view name);
    void PushTypeTable(lua_State* L, const TypeInfo& type);
    const TypeInfo* TypeOfTable(const void* table) const;

    void Redirect(std::string typeName, std::string method, Redirection handler);

private:
    const Redirection* FindRedirect(const TypeInfo& type, std::string_view method, bool isStatic) const;
    bool IsNamespace(std::string_view name);
    void PushNamespace(lua_State* L, const std::string& name);
    void ResolveStatic(lua_State* L, LuaTypeBinding& binding, std::string_view name);
    static std::string MissingMember(const LuaTypeBinding& binding, std::string_view name, bool isStatic);

    static int CallMember(lua_State* L, ScriptDomain::Core& core);
    static int StaticIndex(lua_State* L, ScriptDomain::Core& core);
    static int StaticNewIndex(lua_State* L, ScriptDomain::Core& core);
    static int TypeToString(lua_State* L, ScriptDomain::Core& core);
    static int NamespaceIndex(lua_State* L, ScriptDomain::Core& core);

    ScriptDomain::Core& _core;
    std::unordered_map<const TypeInfo*, std::unique_ptr<LuaTypeBinding>> _bindings;
    std::unordered_map<const void*, const TypeInfo*> _typeTables;
    std::map<std::string, int, std::less<>> _namespaceTables;  // name -> registry ref
    std::set<std::string, std::less<>> _namespaces;            // every dotted prefix of a type name
    bool _namespacesKnown = false;
    std::map<std::string, std::map<std::string, Redirection, std::less<>>, std::less<>> _redirects;
};

}  // namespace cs

#pragma once

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "scripthost/LuaCore.h"

namespace cs {

class TypeInfo;

// One script class: a Lua table registered under its full name. Instances
// are tables with the class as metatable.
struct LuaClass {
    std::string fullName;
    int tableRef = LUA_NOREF;
    const void* table = nullptr;
    const LuaClass* base = nullptr;        // a script base class
    const TypeInfo* nativeBase = nullptr;  // or a native base type
    // The first native base type along the chain, or null.
    const TypeInfo* NativeRoot() const;
};

// What matching by parameter count needs of a Lua function. A first
// parameter named "self" is the receiver (colon syntax) and not counted.
struct LuaFunctionShape {
    int paramCount = 0;
    bool vararg = false;
    bool hasSelf = false;
    bool Accepts(int count) const { return paramCount == count || (vararg && paramCount <= count); }
};

// The script classes of a domain and the `class(fullName [, base])` helper
// that declares them. A class whose chain reaches a native type resolves
// instance lookups through a function: the class chain first, then the
// native members of the instance's `peer` (bound to the peer).
class LuaClasses {
public:
    // Puts `class` into the table at envIndex.
    static void Install(lua_State* L, int envIndex);

    const LuaClass* Find(std::string_view fullName) const;
    // The class whose table this is, or null.
    const LuaClass* OfTable(const void* table) const;
    // The class is fullName, or derives from it (script or native bases).
    static bool IsA(const LuaClass& cls, std::string_view fullName);

    static void PushTable(lua_State* L, const LuaClass& cls) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls.tableRef);
    }
    // Pushes the first function called `name` along the chain (nearest class
    // first) that accepts paramCount arguments; false, nothing pushed, if none.
    static bool PushMethod(lua_State* L, const LuaClass& cls, std::string_view name, int paramCount,
                           LuaFunctionShape& shape);
    // PushMethod for a call by name: the class and the method name are
    // looked up together, and the function's shape is remembered for the
    // next call as long as the class still holds that function. Leaves the
    // class table below the function (the caller's entry pops both).
    bool PushInvoked(lua_State* L, std::string_view fullName, std::string_view name, int paramCount,
                     LuaFunctionShape& shape);
    // Replaces the key on top of the stack with its raw value in the class or its bases (nil if none).
    static void GetMember(lua_State* L, const LuaClass& cls);
    static LuaFunctionShape ShapeOf(lua_State* L, int index);
    // A table at `index` with a __gc field: instances made with it would get finalizers.
    static bool HasFinalizer(lua_State* L, int index);

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    // One (class, method name) pair called by name.
    struct Site {
        const LuaClass* cls = nullptr;
        int nameRef = LUA_NOREF;      // the name as a Lua string
        int functionRef = LUA_NOREF;  // the function found last, held so its address stays its own
        const void* function = nullptr;
        LuaFunctionShape shape;
    };
    using SiteKey = std::pair<std::string, std::string>;
    using SiteLookup = std::pair<std::string_view, std::string_view>;
    struct SiteHash {
        using is_transparent = void;
        size_t operator()(const SiteLookup& key) const {
            const size_t h = std::hash<std::string_view>{}(key.first);
            return h ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15 + (h << 6) + (h >> 2));
        }
        size_t operator()(const SiteKey& key) const { return (*this)(SiteLookup(key.first, key.second)); }
    };
    struct SiteEqual {
        using is_transparent = void;
        bool operator()(const SiteLookup& a, const SiteKey& b) const {
            return a.first == b.first && a.second == b.second;
        }
        bool operator()(const SiteKey& a, const SiteKey& b) const { return a == b; }
    };

    static int Declare(lua_State* L, ScriptDomain::Core& core);
    static int InstanceIndex(lua_State* L, ScriptDomain::Core& core);
    static void SetUp(lua_State* L, int tableIndex, LuaClass& cls);
    static void PublishGlobal(lua_State* L, ScriptDomain::Core& core, int tableIndex,
                              const std::string& fullName);

    std::unordered_map<std::string, std::unique_ptr<LuaClass>, NameHash, std::equal_to<>> _byName;
    std::unordered_map<const void*, LuaClass*> _byTable;
    std::unordered_map<SiteKey, Site, SiteHash, SiteEqual> _sites;
    // The site of the previous call: repeated calls of one method skip hashing.
    std::pair<const SiteKey, Site>* _lastSite = nullptr;
};

}  // namespace cs

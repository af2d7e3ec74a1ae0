/*
 * Exposes registered native types and their namespaces to Lua and carries out member calls and
 * field writes. Global names resolve through PushGlobal to a type table or a namespace table. A
 * member name is resolved once per type into a LuaMember, and the Lua caches hold a closure, a
 * pointer to that member, or false for a miss. Calls end in Call, which checks the receiver, then
 * runs either a redirection handler or the method chosen by argument count. Bindings and members
 * are referenced from Lua by raw pointer, so their addresses must stay fixed. Redirect updates
 * resolved members and empties the caches so that both agree with the new handler.
 */
#include "scripthost/LuaNativeTypes.h"

#include <fmt/format.h>

#include <new>
#include <vector>

#include "engine/Object.h"
#include "scripthost/LuaBoundary.h"
#include "scripthost/LuaClasses.h"
#include "scripthost/LuaNativeObjects.h"
#include "scripthost/LuaTableWriter.h"
#include "scripthost/LuaValues.h"

namespace cs {

namespace {

// These two index LuaTypeBinding::members, which keeps instance and static names apart.
constexpr int kInstance = 0;
constexpr int kStatic = 1;

// The converted arguments of one call; no allocation, and only as many
// Values constructed as there are arguments, for the usual few.
class Arguments {
public:
    explicit Arguments(size_t count) : _count(count) {
        // Up to 8 arguments are built in the inline storage; a ninth moves all of them to the
        // vector.
        if (count > kInline) {
            _heap.resize(count);
        } else {
            for (size_t i = 0; i < count; ++i) new (&Inline()[i]) Value();
        }
    }
    ~Arguments() {
        // An empty vector marks inline use, where Values made by placement new need explicit
        // destruction. With a count of zero the vector is empty too and the loop does nothing.
        if (_heap.empty())
            for (size_t i = 0; i < _count; ++i) Inline()[i].~Value();
    }
    // A copy would duplicate the raw bytes of live Values and destroy them twice.
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    Value& operator[](size_t i) { return _heap.empty() ? Inline()[i] : _heap[i]; }
    std::span<const Value> Span() {
        return _heap.empty() ? std::span<const Value>(Inline(), _count) : std::span<const Value>(_heap);
    }

private:
    static constexpr size_t kInline = 8;
    // The Values are created by placement new in a byte array, and std::launder gives a valid
    // pointer to them.
    Value* Inline() { return std::launder(reinterpret_cast<Value*>(_storage)); }

    alignas(Value) unsigned char _storage[kInline * sizeof(Value)];
    std::vector<Value> _heap;
    size_t _count;
};

void RawSetField(lua_State* L, int table, const char* name) {
    table = lua_absindex(L, table);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

// Empties the table but keeps its identity, because the Index closures hold the same table as an
// upvalue. A reference never made is skipped.
void ClearTable(lua_State* L, int ref) {
    if (ref == LUA_NOREF) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        lua_pop(L, 1);
        // lua_rawset consumes a key, so a copy is used and the original stays for lua_next.
        // Setting an existing field to nil is allowed during a traversal.
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, table);
    }
    lua_pop(L, 1);
}

// The type's own or inherited field (then property) of that name and kind.
const FieldInfo* FindFieldOrProperty(const TypeInfo& type, std::string_view name, bool isStatic) {
    // All fields along the base chain are tried before any property, so an inherited field wins
    // over a property the type itself declares. Within one kind, the most derived match wins.
    for (const TypeInfo* t = &type; t; t = t->Base())
        for (const FieldInfo& f : t->OwnFields())
            if (f.name == name && f.isStatic == isStatic) return &f;
    for (const TypeInfo* t = &type; t; t = t->Base())
        for (const PropertyInfo& p : t->OwnProperties())
            if (p.name == name && p.isStatic == isStatic) return &p;
    return nullptr;
}

// Ignores arity: it only tells whether the name exists, which lets Call separate a wrong argument
// count from an unknown member.
bool HasMethod(const TypeInfo& type, std::string_view name, bool isStatic) {
    for (const TypeInfo* t = &type; t; t = t->Base())
        for (const MethodInfo& m : t->OwnMethods())
            if (m.name == name && m.isStatic == isStatic) return true;
    return false;
}

}  // namespace

const MethodInfo* LuaMember::Method(int argc) const {
    // `_resolved` is kept apart from the pointer so that a failed search is remembered too. Counts
    // of kCachedArities and above are searched on every call.
    if (argc < kCachedArities && _resolved[argc]) return _byArity[argc];
    const MethodInfo* exact = nullptr;
    const MethodInfo* variadic = nullptr;
    // An exact arity anywhere in the chain beats a variadic method. If the type declares a
    // variadic M and its base an M with two parameters, two arguments pick the base's and three
    // pick the variadic one.
    for (const TypeInfo* t = binding->type; t && !exact; t = t->Base()) {
        for (const MethodInfo& m : t->OwnMethods()) {
            if (m.name != name || m.isStatic != isStatic) continue;
            if (m.arity == argc) {
                exact = &m;
                break;
            }
            // A negative arity marks a variadic method; the first one met, from the most derived
            // type, is kept.
            if (m.arity < 0 && !variadic) variadic = &m;
        }
    }
    const MethodInfo* found = exact ? exact : variadic;
    if (argc < kCachedArities) {
        _byArity[argc] = found;
        _resolved[argc] = true;
    }
    return found;
}

LuaTypeBinding& LuaNativeTypes::BindingFor(const TypeInfo& type) {
    // The map owns the binding through a unique_ptr, so its address survives growth of the map.
    // Closures and metatables keep that address as light userdata.
    auto& slot = _bindings[&type];
    if (!slot) {
        slot = std::make_unique<LuaTypeBinding>();
        slot->type = &type;
    }
    return *slot;
}

// Always returns an entry, even for a name the type lacks: then `field` is null and `hasMethod`
// false. Callers must test those instead of expecting a failure.
LuaMember& LuaNativeTypes::MemberOf(LuaTypeBinding& binding, std::string_view name, bool isStatic) {
    auto& members = binding.members[isStatic ? kStatic : kInstance];
    if (auto it = members.find(name); it != members.end()) return *it->second;
    auto member = std::make_unique<LuaMember>();
    member->binding = &binding;
    member->name = std::string(name);
    member->isStatic = isStatic;
    member->field = FindFieldOrProperty(*binding.type, name, isStatic);
    member->hasMethod = HasMethod(*binding.type, name, isStatic);
    member->redirect = FindRedirect(*binding.type, name, isStatic);
    // Taken before the unique_ptr is moved into the map; the move leaves the member at the same
    // address.
    LuaMember& ref = *member;
    members.emplace(std::string(name), std::move(member));
    return ref;
}

// Each member has one closure, so reading a method twice gives equal functions. The overload is
// left open here, because only the call knows its argument count.
void LuaNativeTypes::PushClosure(lua_State* L, LuaMember& member) {
    if (member.closureRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, member.closureRef);
        return;
    }
    lua_pushlightuserdata(L, &member);
    lua_pushcclosure(L, &LuaTrampoline<&LuaNativeTypes::CallMember>, 1);
    lua_pushvalue(L, -1);
    member.closureRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Leaves exactly one value on the stack: a function, a light userdata for a field, false for a
// miss, or, for static names, perhaps the table of a nested type or namespace. A miss is stored as
// false because nil would mean not looked up yet.
void LuaNativeTypes::PushCached(lua_State* L, LuaTypeBinding& binding, int keyIndex, bool isStatic) {
    keyIndex = lua_absindex(L, keyIndex);
    lua_rawgeti(L, LUA_REGISTRYINDEX, isStatic ? binding.staticCacheRef : binding.instanceCacheRef);
    const int cache = lua_gettop(L);
    lua_pushvalue(L, keyIndex);
    lua_rawget(L, cache);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, cache);
        return;
    }
    lua_pop(L, 1);
    // Keys that are not strings can name no member, so they give false without taking a cache
    // slot.
    if (lua_type(L, keyIndex) != LUA_TSTRING) {
        lua_pushboolean(L, 0);
        lua_remove(L, cache);
        return;
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, keyIndex, &length);
    // The view points into Lua's own string, which stays valid because the key remains on the
    // stack.
    const std::string_view name(text, length);
    if (isStatic) {
        ResolveStatic(L, binding, name);
    } else {
        LuaMember& member = MemberOf(binding, name, false);
        if (member.field) {
            lua_pushlightuserdata(L, &member);
        } else if (member.Callable()) {
            PushClosure(L, member);
        } else {
            lua_pushboolean(L, 0);
        }
    }
    // Stores a copy under the key, then removes the cache table from below so that only the value
    // remains.
    lua_pushvalue(L, keyIndex);
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
    lua_remove(L, cache);
}

// Static fields and properties, static methods, instance methods called as
// T.Method(obj, ...), then nested types ("ScriptBehaviourAdapter.Adaptor").
void LuaNativeTypes::ResolveStatic(lua_State* L, LuaTypeBinding& binding, std::string_view name) {
    LuaMember& member = MemberOf(binding, name, true);
    if (member.field) {
        lua_pushlightuserdata(L, &member);
        return;
    }
    if (member.Callable()) {
        PushClosure(L, member);
        return;
    }
    // The closure belongs to the instance member, so Call takes the first argument as the
    // receiver: T.Method(obj, 1) runs just like obj:Method(1).
    LuaMember& instanceMember = MemberOf(binding, name, false);
    if (instanceMember.Callable()) {
        PushClosure(L, instanceMember);
        return;
    }
    // On a type "A.B", the name "C" looks up "A.B.C".
    if (!PushGlobal(L, fmt::format("{}.{}", binding.type->Name(), name))) lua_pushboolean(L, 0);
}

std::string LuaNativeTypes::MissingMember(const LuaTypeBinding& binding, std::string_view name,
                                          bool isStatic) {
    return fmt::format("{} has no {}member {}", binding.type->Name(), isStatic ? "static " : "", name);
}

// Runs one member call with the Lua arguments on the stack. An instance member first takes its
// receiver from slot 1, and a missing or destroyed one is refused. A redirection, if present,
// replaces the method completely, without an arity check. Otherwise the method is picked by
// argument count and the arguments are converted before it is invoked. Either way one result is
// pushed; an ArgumentError or a failed conversion becomes core.error and kRaise.
int LuaNativeTypes::Call(lua_State* L, ScriptDomain::Core& core, LuaMember& member) {
    const TypeInfo& type = *member.binding->type;
    int first = 1;
    const Value* receiver = nullptr;
    Object* self = nullptr;
    if (!member.isStatic) {
        receiver = LuaNativeObjects::HeldValue(L, 1);
        if (!receiver) {
            core.error =
                fmt::format("{0}.{1} needs an object: call it as obj:{1}(...)", type.Name(), member.name);
            return LuaBoundary::kRaise;
        }
        self = receiver->AsObject();
        if (!self) {
            core.error = fmt::format("object was destroyed: {}.{}", type.Name(), member.name);
            return LuaBoundary::kRaise;
        }
        first = 2;
    }
    const int top = lua_gettop(L);
    // obj:M(1, 2) has top 3 and first 2, static T.M(1, 2) has top 2 and first 1; both give argc 2.
    const int argc = top - first + 1;

    if (member.redirect) {
        if (!core.domain) {
            core.error = "the script domain is closing";
            return LuaBoundary::kRaise;
        }
        RedirectedCall call;
        if (receiver) {
            // The receiver becomes args[0] with a null table, which keeps `args` and `tables` the
            // same length and in step.
            call.args.push_back(*receiver);
            call.tables.push_back(nullptr);
        }
        for (int i = first; i <= top; ++i) {
            // A type table or script class is passed as a type argument and takes no place in
            // `args`. obj:Get(T, 5) gives typeArgs {T} and args {obj, 5}.
            if (lua_type(L, i) == LUA_TTABLE) {
                const void* table = lua_topointer(L, i);
                if (const TypeInfo* native = core.natives->TypeOfTable(table)) {
                    call.typeArgs.push_back(ScriptTypeArg{native, {}});
                    continue;
                }
                if (const LuaClass* cls = core.classes->OfTable(table)) {
                    call.typeArgs.push_back(ScriptTypeArg{nullptr, cls->fullName});
                    continue;
                }
            }
            Value arg;
            if (!LuaValues::To(core, L, i, arg, core.error)) return LuaBoundary::kRaise;
            // Only a table that converted to a map or list gets a writer; any other argument has
            // null in its slot.
            const bool plainTable = lua_type(L, i) == LUA_TTABLE && (arg.IsMap() || arg.IsList());
            call.tables.push_back(plainTable ? LuaTableWriter::Create(core, L, i) : nullptr);
            call.args.push_back(std::move(arg));
        }
        const Redirection handler = *member.redirect;  // the handler may replace its own registration
        Value result;
        try {
            result = handler(*core.domain, call);
        } catch (const ArgumentError& e) {
            // Named like a registered member's refusal, unless the handler named it already.
            const std::string prefix = fmt::format("{}.{}", type.Name(), member.name);
            const std::string_view what = e.what();
            // Avoids a doubled prefix: a message already starting with "Type.Member" is kept as it
            // is.
            core.error = what.starts_with(prefix) ? std::string(what) : fmt::format("{}: {}", prefix, what);
            return LuaBoundary::kRaise;
        }
        return LuaValues::Push(core, L, result, core.error) ? 1 : LuaBoundary::kRaise;
    }

    const MethodInfo* method = member.Method(argc);
    if (!method) {
        core.error = member.hasMethod
                         ? fmt::format("{}.{} takes no {} arguments", type.Name(), member.name, argc)
                         : MissingMember(*member.binding, member.name, member.isStatic);
        return LuaBoundary::kRaise;
    }
    // Needed because T.Method(obj) lets a script pass an object of any type; the check comes
    // before invoke receives the pointer.
    if (self && !self->IsA(*method->owner)) {
        core.error =
            fmt::format("{}.{}: object is a {}", method->owner->Name(), member.name, self->GetType().Name());
        return LuaBoundary::kRaise;
    }
    Arguments args(static_cast<size_t>(argc));
    // Argument 0 comes from slot `first`, so an instance call starts reading at slot 2.
    for (int i = 0; i < argc; ++i)
        if (!LuaValues::To(core, L, first + i, args[static_cast<size_t>(i)], core.error))
            return LuaBoundary::kRaise;
    Value result;
    try {
        result = method->invoke(self, args.Span());
    } catch (const ArgumentError& e) {
        core.error = fmt::format("{}.{}: {}", type.Name(), member.name, e.what());
        return LuaBoundary::kRaise;
    }
    return LuaValues::Push(core, L, result, core.error) ? 1 : LuaBoundary::kRaise;
}

int LuaNativeTypes::CallMember(lua_State* L, ScriptDomain::Core& core) {
    return Call(L, core, *static_cast<LuaMember*>(lua_touserdata(L, lua_upvalueindex(1))));
}

// A type wins over a namespace of the same name. On false nothing has been pushed.
bool LuaNativeTypes::PushGlobal(lua_State* L, std::string_view name) {
    if (const TypeInfo* type = TypeRegistry::Instance().Find(name)) {
        PushTypeTable(L, *type);
        return true;
    }
    if (!IsNamespace(name)) return false;
    PushNamespace(L, std::string(name));
    return true;
}

bool LuaNativeTypes::IsNamespace(std::string_view name) {
    // The set is built on the first query from the types registered at that time.
    if (!_namespacesKnown) {
        _namespacesKnown = true;
        for (const TypeInfo* type : TypeRegistry::Instance().All())
            for (size_t dot = type->Name().find('.'); dot != std::string::npos;
                 dot = type->Name().find('.', dot + 1))
                _namespaces.insert(type->Name().substr(0, dot));
    }
    return _namespaces.find(name) != _namespaces.end();
}

void LuaNativeTypes::PushTypeTable(lua_State* L, const TypeInfo& type) {
    LuaTypeBinding& binding = BindingFor(type);
    if (binding.typeTableRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, binding.typeTableRef);
        return;
    }
    // The static cache is created together with the type table, whose __index depends on it.
    lua_createtable(L, 0, 0);
    binding.staticCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // Stays empty on purpose: results go into the separate cache, so each normal read or write
    // reaches the metatable. Storing a field value here would freeze it.
    lua_createtable(L, 0, 0);
    const int table = lua_gettop(L);
    lua_createtable(L, 0, 5);
    const int meta = lua_gettop(L);
    lua_pushlightuserdata(L, &binding);
    lua_pushcclosure(L, &LuaTrampoline<&LuaNativeTypes::StaticIndex>, 1);
    RawSetField(L, meta, "__index");
    lua_pushlightuserdata(L, &binding);
    lua_pushcclosure(L, &LuaTrampoline<&LuaNativeTypes::StaticNewIndex>, 1);
    RawSetField(L, meta, "__newindex");
    lua_pushlightuserdata(L, &binding);
    lua_pushcclosure(L, &LuaTrampoline<&LuaNativeTypes::TypeToString>, 1);
    RawSetField(L, meta, "__tostring");
    lua_pushstring(L, type.Name().c_str());
    RawSetField(L, meta, "__name");
    lua_pushliteral(L, "native type");
    RawSetField(L, meta, "__metatable");
    lua_setmetatable(L, table);

    lua_pushvalue(L, table);
    binding.typeTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // The table's address serves as its identity in TypeOfTable. The registry reference keeps the
    // table alive, so the address cannot be reused by another one.
    _typeTables[lua_topointer(L, table)] = &type;
}

void LuaNativeTypes::PushNamespace(lua_State* L, const std::string& name) {
    if (auto it = _namespaceTables.find(name); it != _namespaceTables.end()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, it->second);
        return;
    }
    lua_createtable(L, 0, 0);
    const int table = lua_gettop(L);
    lua_createtable(L, 0, 2);
    const int meta = lua_gettop(L);
    // The full name travels as the closure's upvalue, from which NamespaceIndex builds the names
    // below it.
    lua_pushlstring(L, name.data(), name.size());
    lua_pushcclosure(L, &LuaTrampoline<&LuaNativeTypes::NamespaceIndex>, 1);
    RawSetField(L, meta, "__index");
    lua_pushliteral(L, "namespace");
    RawSetField(L, meta, "__metatable");
    lua_setmetatable(L, table);
    lua_pushvalue(L, table);
    _namespaceTables[name] = luaL_ref(L, LUA_REGISTRYINDEX);
}

const TypeInfo* LuaNativeTypes::TypeOfTable(const void* table) const {
    auto it = _typeTables.find(table);
    return it == _typeTables.end() ? nullptr : it->second;
}

const Redirection* LuaNativeTypes::FindRedirect(const TypeInfo& type, std::string_view method,
                                                bool isStatic) const {
    // Static methods are redirected only on the type named; instance methods also take a
    // redirection from a base, the most derived one first.
    for (const TypeInfo* t = &type; t; t = isStatic ? nullptr : t->Base()) {
        auto byType = _redirects.find(t->Name());
        if (byType == _redirects.end()) continue;
        auto it = byType->second.find(method);
        if (it != byType->second.end()) return &it->second;
    }
    return nullptr;
}

void LuaNativeTypes::Redirect(std::string typeName, std::string method, Redirection handler) {
    // An existing handler for the same type and method is replaced.
    _redirects[std::move(typeName)][std::move(method)] = std::move(handler);
    // Members already resolved pick the redirection up; cached lookups are redone.
    lua_State* L = _core.Thread();
    for (auto& [type, binding] : _bindings) {
        for (auto& members : binding->members)
            for (auto& [name, member] : members)
                member->redirect = FindRedirect(*type, name, member->isStatic);
        // A name cached as false may have become callable through the redirection, so the caches
        // must be looked up afresh.
        ClearTable(L, binding->instanceCacheRef);
        ClearTable(L, binding->staticCacheRef);
    }
}

int LuaNativeTypes::StaticIndex(lua_State* L, ScriptDomain::Core& core) {
    auto& binding = *static_cast<LuaTypeBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    core.natives->PushCached(L, binding, 2, true);
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        const LuaMember& member = *static_cast<const LuaMember*>(lua_touserdata(L, -1));
        if (!member.field->get) {
            core.error = fmt::format("{}.{} cannot be read", binding.type->Name(), member.name);
            return LuaBoundary::kRaise;
        }
        // A static member has no object, so its getter receives null.
        return LuaValues::Push(core, L, member.field->get(nullptr), core.error) ? 1 : LuaBoundary::kRaise;
    }
    // The only boolean PushCached leaves is the false that marks a missing member.
    if (lua_type(L, -1) == LUA_TBOOLEAN) {
        const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : luaL_typename(L, 2);
        core.error = MissingMember(binding, key, true);
        return LuaBoundary::kRaise;
    }
    // What remains is a method closure or the table of a nested type or namespace, returned as it
    // is.
    return 1;
}

int LuaNativeTypes::StaticNewIndex(lua_State* L, ScriptDomain::Core& core) {
    auto& binding = *static_cast<LuaTypeBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    const LuaMember* member = key ? &core.natives->MemberOf(binding, key, true) : nullptr;
    return WriteField(L, core, *binding.type, member, key ? key : luaL_typename(L, 2), "static field or property",
                      nullptr);
}

// Shared by instance and static writes; `target` is null for static ones. `member` may be null
// when the key was not a string. The new value is read from slot 3, where __newindex places it
// after the table and the key, so callers must leave the stack in that layout.
int LuaNativeTypes::WriteField(lua_State* L, ScriptDomain::Core& core, const TypeInfo& type, const LuaMember* member,
                               std::string_view key, std::string_view what, Object* target) {
    if (!member || !member->field) {
        core.error = fmt::format("{} has no {} {}", type.Name(), what, key);
        return LuaBoundary::kRaise;
    }
    if (!member->field->set) {
        core.error = fmt::format("{}.{} is read-only", type.Name(), key);
        return LuaBoundary::kRaise;
    }
    Value value;
    if (!LuaValues::To(core, L, 3, value, core.error)) return LuaBoundary::kRaise;
    // The setter reports a refusal as text; an empty string means the value was accepted.
    const std::string error = member->field->set(target, value);
    if (!error.empty()) {
        core.error = fmt::format("{}.{}: {}", type.Name(), key, error);
        return LuaBoundary::kRaise;
    }
    return 0;
}

int LuaNativeTypes::TypeToString(lua_State* L, ScriptDomain::Core&) {
    const auto& binding = *static_cast<const LuaTypeBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushstring(L, binding.type->Name().c_str());
    return 1;
}

// ns.key: the type or namespace "ns.key", kept in the namespace table once found.
int LuaNativeTypes::NamespaceIndex(lua_State* L, ScriptDomain::Core& core) {
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    const std::string name = fmt::format("{}.{}", lua_tostring(L, lua_upvalueindex(1)), lua_tostring(L, 2));
    // An unknown name reads as nil instead of raising, and it is not stored, so the next read
    // looks again.
    if (!core.natives->PushGlobal(L, name)) return 0;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    // Stored raw in the namespace table, so the next read of this key finds it there and never
    // enters __index. The copy left on the stack is the result.
    lua_rawset(L, 1);
    return 1;
}

}  // namespace cs

/*
 * Gives native code access by name to one Lua state: it loads code, finds classes and methods,
 * calls them and reads or writes their fields. Calls share one path: a LuaEntry is opened, the
 * function is pushed, and CallTop adds receiver and arguments, runs it and converts the result.
 * When the entry is not Ok the methods stop early with an error text, null or an empty value,
 * while Call throws. The state lives in a Core held by shared pointer, which lets wrappers outlive
 * the domain and notice that it has gone.
 */
#include "scripthost/ScriptDomain.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/Log.h"
#include "scripthost/LuaAssembly.h"
#include "scripthost/LuaBoundary.h"
#include "scripthost/LuaClasses.h"
#include "scripthost/LuaCore.h"
#include "scripthost/LuaModules.h"
#include "scripthost/LuaNativeTypes.h"
#include "scripthost/LuaSandbox.h"
#include "scripthost/LuaScriptMethod.h"
#include "scripthost/LuaScriptObject.h"
#include "scripthost/LuaValues.h"

namespace cs {

namespace {

constexpr const char* kClosed = "the script domain is closed";

// Stack slots for a call: the arguments plus the function and its receiver, so three arguments ask
// for 5. The cap is applied before the cast, which keeps the count within an int.
int StackFor(size_t args) {
    return static_cast<int>(std::min<size_t>(args, 1u << 20)) + 2;
}

// Calls the function on top with the receiver (when it takes one) and the
// arguments; the first result, or ScriptError.
Value CallTop(ScriptDomain::Core& core, LuaEntry& entry, bool receiver, const Value& self,
              std::span<const Value> args) {
    lua_State* L = entry.L();
    std::string error;
    int argc = 0;
    // The receiver goes in first and counts as an argument: a method with two arguments is called
    // with argc 3. For a function without a receiver, self is ignored.
    if (receiver) {
        if (!LuaValues::Push(core, L, self, error)) throw ScriptError(error);
        ++argc;
    }
    for (const Value& arg : args) {
        if (!LuaValues::Push(core, L, arg, error)) throw ScriptError(error);
        ++argc;
    }
    // Asks for one result, which To then reads from the top of the stack.
    if (!entry.Call(argc, 1, error)) throw ScriptError(error);
    Value result;
    if (!LuaValues::To(core, L, -1, result, error)) throw ScriptError(error);
    return result;
}

// Pushes the table of a script object of this domain; false for anything else.
bool PushInstance(ScriptDomain::Core& core, lua_State* L, const Value& instance) {
    // A table belongs to the Lua state that made it, so an object of another domain is turned down
    // like a non-object. On false nothing has been pushed, and callers fall back to the class
    // tables.
    if (!instance.IsScriptObject()) return false;
    auto* object = dynamic_cast<const LuaScriptObject*>(instance.AsScriptObject().get());
    if (!object || !object->Belongs(core)) return false;
    object->PushTable(L);
    return true;
}

}  // namespace

ScriptDomain::ScriptDomain(Options options) : _core(std::make_shared<Core>(options.memoryLimit, options.timeLimitSeconds)) {
    Core& core = *_core;
    core.domain = this;
    // A throw here means the destructor will not run; the core is then released by its shared
    // pointer alone.
    if (!core.Open()) throw std::runtime_error("cannot create a Lua state");
    ++core.exempt;
    // The class, native type and module tables are in place before Install receives the core.
    core.classes = std::make_unique<LuaClasses>();
    core.natives = std::make_unique<LuaNativeTypes>(core);
    core.modules = std::make_unique<LuaModules>(core.L);
    LuaSandbox::Install(core);
    --core.exempt;
}

// The domain stays reachable from the core while the state closes and its
// finalizers release what the userdata held.
ScriptDomain::~ScriptDomain() {
    _core->Close();
    // Holders of the core, such as a script component's Bound(), see from this null that the
    // domain is gone.
    _core->domain = nullptr;
}

std::string ScriptDomain::LoadAssembly(std::span<const uint8_t> bytes, std::string_view assemblyName) {
    std::string error;
    // The bytes are parsed before Lua is entered, so a malformed assembly is reported under its
    // name even when the domain is closed.
    auto files = LuaAssembly::Read(bytes, &error);
    if (!files) return fmt::format("{}: {}", assemblyName, error);
    LuaEntry entry(*_core);
    if (!entry.Ok()) return kClosed;
    return _core->modules->Load(*_core, entry.L(), std::move(*files));
}

std::string ScriptDomain::LoadChunk(std::string_view chunkName, std::string_view source) {
    // Checked ahead of Compile because Lua does not verify the consistency of binary chunks.
    if (LuaAssembly::IsBinaryChunk(source))
        return fmt::format("{}: precompiled chunks are refused", chunkName);
    LuaEntry entry(*_core);
    if (!entry.Ok()) return kClosed;
    std::string error;
    if (!LuaModules::Compile(*_core, entry.L(), chunkName, source, error)) return error;
    // The chunk gets no arguments and whatever it returns is dropped; it takes effect through what
    // it defines.
    if (!entry.Call(0, 0, error)) return error;
    return {};
}

bool ScriptDomain::HasType(std::string_view fullName) const {
    return _core->IsOpen() && _core->classes->Find(fullName);
}

// Builds an empty table whose metatable is the class table, then wraps it. No fields are set here,
// so reads of defaults go to the class until something writes to the object.
ScriptObjectPtr ScriptDomain::MakeObject(std::string_view fullName) {
    LuaEntry entry(*_core);
    if (!entry.Ok()) return nullptr;
    const LuaClass* cls = _core->classes->Find(fullName);
    if (!cls) return nullptr;
    lua_State* L = entry.L();
    lua_createtable(L, 0, 0);
    LuaClasses::PushTable(L, *cls);
    // Must come before lua_setmetatable: Lua marks an object for finalization at the moment it
    // gets a metatable that has __gc.
    if (LuaClasses::HasFinalizer(L, -1)) {
        Log::Error(fmt::format("{}: finalizers (__gc) are not available to scripts", fullName));
        return nullptr;
    }
    lua_setmetatable(L, -2);
    return LuaScriptObject::For(*_core, L, -1, *cls);
}

// A null object or one that is not a Lua script object fails the cast and gives false; an object
// of another domain is false as well.
bool ScriptDomain::IsA(const ScriptObjectPtr& object, std::string_view fullName) const {
    auto* script = dynamic_cast<const LuaScriptObject*>(object.get());
    return script && script->Belongs(*_core) && _core->IsOpen() && LuaClasses::IsA(script->Class(), fullName);
}

std::string ScriptDomain::NativeBaseOf(std::string_view fullName) const {
    // A closed domain, an unknown class and a class without a native root all end in the empty
    // string.
    const LuaClass* cls = _core->IsOpen() ? _core->classes->Find(fullName) : nullptr;
    const TypeInfo* native = cls ? cls->NativeRoot() : nullptr;
    return native ? native->Name() : std::string();
}

ScriptMethodPtr ScriptDomain::FindMethod(std::string_view fullName, std::string_view name,
                                         int paramCount) const {
    LuaEntry entry(*_core);
    if (!entry.Ok()) return nullptr;
    const LuaClass* cls = _core->classes->Find(fullName);
    LuaFunctionShape shape;
    if (!cls || !LuaClasses::PushMethod(entry.L(), *cls, name, paramCount, shape)) return nullptr;
    // luaL_ref pops the function and anchors it in the registry, so the collector keeps it while
    // the reference exists. The ScriptMethod gets the core together with the reference, because
    // the number has a meaning only in that state's registry.
    const int ref = luaL_ref(entry.L(), LUA_REGISTRYINDEX);
    return std::make_shared<const ScriptMethod>(_core, ref, std::string(name), shape.paramCount,
                                                shape.hasSelf);
}

Value ScriptDomain::Call(const ScriptMethod& method, const Value& self, std::span<const Value> args) {
    // Checked before anything is pushed, since a reference from another domain could name an
    // unrelated value in this registry.
    if (!method.Belongs(*_core)) throw ScriptError("a method of another script domain");
    LuaEntry entry(*_core, StackFor(args.size()));
    if (!entry.Ok()) throw ScriptError(kClosed);
    method.PushFunction(entry.L());
    return CallTop(*_core, entry, method.HasReceiver(), self, args);
}

// The number of arguments takes part in the lookup: with two arguments, PushInvoked is asked for a
// method that takes two. A closed domain or a failed lookup returns an empty value, whereas an
// error raised during the call is thrown.
Value ScriptDomain::Invoke(std::string_view fullName, std::string_view method, const Value& instance,
                           std::span<const Value> args) {
    LuaEntry entry(*_core, StackFor(args.size()));
    if (!entry.Ok()) return {};
    LuaFunctionShape shape;
    if (!_core->classes->PushInvoked(entry.L(), fullName, method, static_cast<int>(args.size()), shape))
        return {};
    return CallTop(*_core, entry, shape.hasSelf, instance, args);
}

// For a name such as "Gold" it tries get_Gold with no arguments, then the field "Gold". A getter
// that returns nil has still answered, and the field is not consulted.
Value ScriptDomain::GetProperty(std::string_view fullName, std::string_view name, const Value& instance) {
    {
        LuaEntry entry(*_core);
        if (!entry.Ok()) return {};
        LuaFunctionShape shape;
        if (_core->classes->PushInvoked(entry.L(), fullName, fmt::format("get_{}", name), 0, shape))
            return CallTop(*_core, entry, shape.hasSelf, instance, {});
    }
    // Reached after the inner block has closed its LuaEntry; GetField opens its own.
    return GetField(fullName, name, instance);
}

void ScriptDomain::SetProperty(std::string_view fullName, std::string_view name, const Value& value,
                               const Value& instance) {
    {
        LuaEntry entry(*_core);
        if (!entry.Ok()) return;
        LuaFunctionShape shape;
        // With a setter, set_Gold for "Gold", the setter alone decides what is stored: its result
        // is dropped and the field of that name is not written.
        if (_core->classes->PushInvoked(entry.L(), fullName, fmt::format("set_{}", name), 1, shape)) {
            CallTop(*_core, entry, shape.hasSelf, instance, std::span<const Value>(&value, 1));
            return;
        }
    }
    SetField(fullName, name, value, instance);
}

// The instance's own field, else the class chain's (defaults, static fields).
Value ScriptDomain::GetField(std::string_view fullName, std::string_view name, const Value& instance) {
    LuaEntry entry(*_core);
    if (!entry.Ok()) return {};
    const LuaClass* cls = _core->classes->Find(fullName);
    if (!cls) return {};
    lua_State* L = entry.L();
    bool found = false;
    if (PushInstance(*_core, L, instance)) {
        lua_pushlstring(L, name.data(), name.size());
        // The raw read bypasses the metatable, so it sees just the object's own fields. Only nil
        // counts as a miss; a stored false is found.
        found = lua_rawget(L, -2) != LUA_TNIL;
        // Takes off the nil and the instance table before the class chain is searched.
        if (!found) lua_pop(L, 2);
    }
    if (!found) {
        lua_pushlstring(L, name.data(), name.size());
        LuaClasses::GetMember(L, *cls);
    }
    Value result;
    std::string error;
    if (!LuaValues::To(*_core, L, -1, result, error)) throw ScriptError(error);
    return result;
}

// On the instance; without one, on the class of the chain that holds the
// field (a static field belongs to its class), else on this class.
void ScriptDomain::SetField(std::string_view fullName, std::string_view name, const Value& value,
                            const Value& instance) {
    LuaEntry entry(*_core);
    if (!entry.Ok()) return;
    const LuaClass* cls = _core->classes->Find(fullName);
    if (!cls) return;
    lua_State* L = entry.L();
    // A write to an instance never searches the chain: it lands in the object's own table and
    // hides a class default of the same name.
    if (!PushInstance(*_core, L, instance)) {
        const LuaClass* owner = cls;
        // If Panel derives from Base and Base holds "count", setting "count" through Panel changes
        // Base's entry; a name that no class holds is created on Panel. The raw read makes sure
        // that a class is chosen for its own entry and not for an inherited one.
        for (const LuaClass* c = cls; c; c = c->base) {
            LuaClasses::PushTable(L, *c);
            lua_pushlstring(L, name.data(), name.size());
            const bool holds = lua_rawget(L, -2) != LUA_TNIL;
            lua_pop(L, 2);
            if (holds) {
                owner = c;
                break;
            }
        }
        LuaClasses::PushTable(L, *owner);
    }
    std::string error;
    lua_pushlstring(L, name.data(), name.size());
    if (!LuaValues::Push(*_core, L, value, error)) throw ScriptError(error);
    // The stack holds table, key and value, which puts the table at -3. The raw write runs no
    // __newindex.
    lua_rawset(L, -3);
}

// On a closed domain the handler is dropped without an error.
void ScriptDomain::Redirect(std::string typeName, std::string method, Redirection handler) {
    LuaEntry entry(*_core);
    if (entry.Ok()) _core->natives->Redirect(std::move(typeName), std::move(method), std::move(handler));
}

std::string ScriptDomain::StackTrace() const {
    Core& core = *_core;
    lua_State* L = core.current;
    // A trace may be asked for from deep inside a script, so stack room is checked first; without
    // it the result is empty.
    if (!core.IsOpen() || !L || !lua_checkstack(L, 2)) return {};
    ++core.exempt;
    // Level 1 leaves out the function at level 0, the one running at this moment.
    luaL_traceback(L, L, nullptr, 1);
    --core.exempt;
    // Copied before the pop, because the characters belong to the Lua string on the stack.
    std::string trace = lua_tostring(L, -1);
    lua_pop(L, 1);
    return trace;
}

size_t ScriptDomain::MemoryInUse() const {
    return _core->used;
}

size_t ScriptDomain::CollectGarbage() {
    // Released wrappers first: their references are what the collection can then free.
    _core->DrainReleases();
    _core->Room(true);
    return _core->used;
}

// The state is closed together with the domain, so the pointer must not be kept beyond it.
lua_State* ScriptDomain::State() const {
    return _core->L;
}

}  // namespace cs

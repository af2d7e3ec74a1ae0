#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Value.h"

struct lua_State;

namespace cs {

class TypeInfo;
class ScriptDomain;

// An error raised inside a script, with its message and the Lua stack.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A type given to a redirected generic call (`go:AddComponent(Button)`,
// `go:GetComponent(LobbyPanel)`): a native type from the registry or a
// script class by full name.
struct ScriptTypeArg {
    const TypeInfo* native = nullptr;
    std::string script;
    bool IsNative() const { return native != nullptr; }
};

// One call that a redirection handles instead of the native method.
struct RedirectedCall {
    std::vector<Value> args;              // the arguments, the receiver first for a method call
    std::vector<ScriptTypeArg> typeArgs;  // the type tables among the arguments, in order (not in args)
    // Beside each argument in args: for a plain script table (there as its
    // copy), a callable that writes a map's or list's items into that very
    // table, later too (LuaTableWriter); null for any other argument.
    std::vector<CallablePtr> tables;
};
// Throwing from a handler raises that message as a Lua error in the caller.
using Redirection = std::function<Value(ScriptDomain&, RedirectedCall&)>;

// A script method looked up once and called many times.
class ScriptMethod;
using ScriptMethodPtr = std::shared_ptr<const ScriptMethod>;

// The script runtime's domain: one sandboxed Lua state. Code assemblies are
// loaded into it, script classes are registered in it by full name
// ("HotFix.Lobby"), and the shell reaches script members by name. Main
// thread only.
class ScriptDomain {
public:
    struct Options {
        size_t memoryLimit = size_t{256} << 20;  // bytes the Lua allocator may hold
        // Seconds one call from native code into Lua may run (nested calls
        // included); <= 0: no limit. A quit request interrupts a call either way.
        double timeLimitSeconds = 5;
    };

    explicit ScriptDomain(Options options);
    ~ScriptDomain();
    ScriptDomain(const ScriptDomain&) = delete;
    ScriptDomain& operator=(const ScriptDomain&) = delete;

    // Runs the files of a code assembly (LuaAssembly format). Empty on success, else the error.
    std::string LoadAssembly(std::span<const uint8_t> bytes, std::string_view assemblyName);
    // Runs one Lua source file under a chunk name.
    std::string LoadChunk(std::string_view chunkName, std::string_view source);

    bool HasType(std::string_view fullName) const;
    // A new object of a script class without running its constructor; null for an unknown class
    // (or one with a finalizer, which scripts may not have: logged).
    ScriptObjectPtr MakeObject(std::string_view fullName);
    // True when the object's class is fullName or derives from it.
    bool IsA(const ScriptObjectPtr& object, std::string_view fullName) const;
    // The first native base type of a script class ("Component" for script
    // components) or, failing that, its first native interface ("IMessage"); "" for none.
    std::string NativeBaseOf(std::string_view fullName) const;

    // A method of a class or its bases taking paramCount arguments (not
    // counting the receiver); null when there is none.
    ScriptMethodPtr FindMethod(std::string_view fullName, std::string_view name, int paramCount) const;
    // Throws ScriptError when the script raises.
    Value Call(const ScriptMethod& method, const Value& self, std::span<const Value> args);

    // Calls by name. A missing class or member gives nil and writes nothing;
    // a script error throws ScriptError. With an instance the method gets it
    // as its receiver. Properties are get_<name>/set_<name> accessors when
    // the class defines them, otherwise fields.
    Value Invoke(std::string_view fullName, std::string_view method, const Value& instance,
                 std::span<const Value> args);
    Value GetProperty(std::string_view fullName, std::string_view name, const Value& instance);
    void SetProperty(std::string_view fullName, std::string_view name, const Value& value,
                     const Value& instance);
    Value GetField(std::string_view fullName, std::string_view name, const Value& instance);
    void SetField(std::string_view fullName, std::string_view name, const Value& value,
                  const Value& instance);

    // Calls of typeName.method from scripts go to the handler instead.
    void Redirect(std::string typeName, std::string method, Redirection handler);

    // The Lua call stack at this moment, as debug.traceback writes it; empty
    // when no script is running.
    std::string StackTrace() const;

    size_t MemoryInUse() const;
    // Runs a full collection; the heap in use after it, in bytes.
    size_t CollectGarbage();
    lua_State* State() const;

    // The state behind the domain (scripthost/LuaCore.h). Wrappers that may
    // outlive the domain hold it; it knows whether the domain is still there.
    struct Core;
    const std::shared_ptr<Core>& GetCore() const { return _core; }

private:
    std::shared_ptr<Core> _core;
};

}  // namespace cs

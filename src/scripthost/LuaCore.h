#pragma once

#include <lua.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "scripthost/LuaWatchdog.h"
#include "scripthost/ScriptDomain.h"

namespace cs {

class LuaClasses;
class LuaModules;
class LuaNativeTypes;
class LuaScriptObject;

// The state behind a ScriptDomain. Everything the bridge hands to native
// code (callables, script objects, methods, routines) holds the core by
// shared_ptr, so it outlives the domain; once the domain is gone the state
// is closed and nothing touches Lua any more.
//
// Lua is C: its errors are longjmps that skip C++ destructors. The bridge
// therefore never raises from C++ frames: bodies return an error text that
// their trampoline raises afterwards (LuaBoundary.h), and while bridge code
// runs its own allocations are exempt from the memory cap (`exempt`), so the
// raw API calls it makes cannot fail with a memory error. The cap applies to
// script code and to what native code hands to Lua: values pushed into Lua
// are measured against the room left first (Room), and a native call that
// left the heap more than kBridgeSlack past the cap fails with a memory
// error once it returns (LuaBoundary), so bookkeeping a script makes grow
// (references, userdata) stays bounded too.
struct ScriptDomain::Core : std::enable_shared_from_this<ScriptDomain::Core> {
    static constexpr size_t kBridgeSlack = size_t{1} << 20;

    Core(size_t memoryLimit, double timeLimitSeconds);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    static Core& Of(lua_State* thread) { return **static_cast<Core**>(lua_getextraspace(thread)); }

    // Creates the state; false when even that fails.
    bool Open();
    // Runs the finalizers and closes the state; wrappers that remain see a closed core.
    void Close();
    bool IsOpen() const { return L != nullptr && !closing; }
    // Bytes script allocations may still take under the cap; after a full collection when `collect`.
    size_t Room(bool collect = false);
    // True while the heap is within the cap and its slack, after a full collection if needed.
    bool WithinSlack();

    // The thread to push and call on: the one whose native call is under way, else the main one.
    lua_State* Thread() const { return current ? current : L; }

    // Registry references and script-object entries let go by wrappers, from
    // any thread: applied on the next main-thread entry, never at once, so a
    // wrapper may die anywhere (off the main thread, inside a finalizer).
    void Release(int ref);
    void ForgetTable(const void* table);
    void DrainReleases() {
        if (_hasReleases.load(std::memory_order_acquire)) ApplyReleases();
    }

    lua_State* L = nullptr;
    ScriptDomain* domain = nullptr;  // null once the domain is gone
    bool closing = false;

    size_t used = 0;   // bytes the allocator holds
    size_t limit = 0;  // the cap for script allocations
    int exempt = 0;    // non-zero while bridge code runs: allocations ignore the cap
    LuaWatchdog watchdog;

    lua_State* current = nullptr;  // the thread of the native call under way (for StackTrace)
    std::string error;             // the message a failing body leaves for its trampoline

    int envRef = LUA_NOREF;          // the sandbox environment
    int objectCacheRef = LUA_NOREF;  // object address -> userdata, weak values
    int shapeCacheRef = LUA_NOREF;   // Lua function -> its packed LuaFunctionShape, weak keys

    std::unique_ptr<LuaClasses> classes;
    std::unique_ptr<LuaNativeTypes> natives;
    std::unique_ptr<LuaModules> modules;
    // One wrapper per script table while the wrapper lives.
    std::unordered_map<const void*, std::weak_ptr<LuaScriptObject>> scriptObjects;

private:
    void ApplyReleases();

    std::mutex _releaseLock;
    std::vector<int> _releasedRefs;
    std::vector<const void*> _forgottenTables;
    std::atomic<bool> _hasReleases = false;
    bool _closed = false;  // under _releaseLock
};

}  // namespace cs

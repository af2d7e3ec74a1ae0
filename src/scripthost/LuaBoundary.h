#pragma once

#include <lua.hpp>

#include <string>

#include "scripthost/LuaCore.h"

namespace cs {

// Crossing between Lua and C++ in both directions.
//
// Lua -> C++: a lua_CFunction is LuaTrampoline<Body>. The body is C++ (it
// may own strings and Values), never raises, catches every exception and
// returns its result count, or kRaise after leaving a message in
// core.error; the trampoline raises that message once the body's frame is
// gone. While a body runs, core.current is its thread (StackTrace) and the
// bridge's allocations are exempt from the memory cap. A body may use the
// LUA_MINSTACK slots Lua guarantees; beyond that it asks lua_checkstack.
//
// C++ -> Lua: LuaEntry on the main thread, then CallProtected.
class LuaBoundary {
public:
    static constexpr int kRaise = -1;
    using Body = int (*)(lua_State* L, ScriptDomain::Core& core);

    // Runs a body; on failure the message is pushed and kRaise returned.
    static int RunBody(lua_State* L, Body body);

    // Calls the function below the top nargs values with a traceback
    // handler (the one at `handler`, else one pushed for the call). True
    // with nresults results on the stack; false with `error` = message +
    // "\n" + traceback and nothing of the call left on the stack.
    static bool CallProtected(ScriptDomain::Core& core, lua_State* L, int nargs, int nresults,
                              std::string& error, int handler = 0);

    // A registry reference to the value at `index`, made under the memory
    // cap: the registry is a table a script can make grow without end, so
    // its growth must fail cleanly (LUA_NOREF) instead of passing the cap.
    static int ProtectedRef(ScriptDomain::Core& core, lua_State* L, int index);

    // Error messages longer than this are cut in the traceback.
    static constexpr size_t kMaxMessage = 64 * 1024;
    // Pushes the message, a line break and the traceback of `thread` from `level`.
    static void PushTraceback(ScriptDomain::Core& core, lua_State* L, lua_State* thread, const char* message,
                              int level);
    // The message handler of CallProtected: message, a line break, then the traceback.
    static int MessageHandler(lua_State* L);
};

template <LuaBoundary::Body B>
int LuaTrampoline(lua_State* L) {
    const int results = LuaBoundary::RunBody(L, B);
    return results == LuaBoundary::kRaise ? lua_error(L) : results;
}

// A main-thread entry from native code: applies deferred releases, exempts
// the bridge's own allocations from the cap and restores the stack when it
// ends. Throws ScriptError off the main thread; Ok() is false once the
// domain is closed.
class LuaEntry {
public:
    explicit LuaEntry(ScriptDomain::Core& core, int stackNeeded = 8);
    ~LuaEntry();
    LuaEntry(const LuaEntry&) = delete;
    LuaEntry& operator=(const LuaEntry&) = delete;

    bool Ok() const { return _L != nullptr; }
    lua_State* L() const { return _L; }
    bool Call(int nargs, int nresults, std::string& error) {
        return LuaBoundary::CallProtected(_core, _L, nargs, nresults, error, _handler);
    }

private:
    ScriptDomain::Core& _core;
    lua_State* _L = nullptr;
    int _top = 0;
    int _handler = 0;  // the message handler, pushed once for every call of this entry
};

}  // namespace cs

/*
 * Guards the crossings between C++ and Lua, so that C++ exceptions become Lua error text and
 * script errors become C++ strings. RunBody serves calls from Lua into native code, CallProtected
 * calls the other way, and LuaEntry brackets a stretch of native work on the domain's stack. They
 * share core.exempt: native bookkeeping runs with it above zero, outside the memory cap, while
 * script code runs with it at zero. Each therefore puts the earlier value back when it ends.
 */
#include "scripthost/LuaBoundary.h"

#include <cstring>
#include <exception>

#include "engine/Log.h"

namespace cs {

int LuaBoundary::RunBody(lua_State* L, Body body) {
    // Returns the body's result count, or kRaise with the error text on top of the stack. A body
    // that returns kRaise itself must have filled core.error.
    ScriptDomain::Core& core = ScriptDomain::Core::Of(L);
    lua_State* const previous = core.current;
    const int exempt = core.exempt;
    core.current = L;
    core.exempt = 1;
    core.DrainReleases();
    int results = kRaise;
    try {
        results = body(L, core);  // Lua gives a C function LUA_MINSTACK free slots
    } catch (const std::exception& e) {
        core.error = e.what();
    } catch (...) {
        core.error = "unknown native error";
    }
    // What the body handed to Lua counts against the cap: past it (and the
    // bookkeeping slack) the call fails as a script allocation would.
    if (results != kRaise && !core.WithinSlack()) {
        // Drops the results first, so the message pushed below takes their place.
        lua_pop(L, results);
        core.error = "not enough memory: the native call's result is beyond the script memory limit";
        results = kRaise;
    }
    // Pushed while exempt is still 1, so the message can be made even with the cap used up.
    if (results == kRaise) lua_pushlstring(L, core.error.data(), core.error.size());
    core.current = previous;
    core.exempt = exempt;
    return results;
}

bool LuaBoundary::CallProtected(ScriptDomain::Core& core, lua_State* L, int nargs, int nresults,
                                std::string& error, int handler) {
    // With the top at 5 and two arguments, the function is at 3. An own handler goes in at 3 and
    // moves the function to 4; removing it later shifts the results down to start at 3.
    int base = lua_gettop(L) - nargs;  // the function's slot
    const bool ownHandler = handler == 0;
    if (ownHandler) {
        lua_pushcfunction(L, &MessageHandler);
        lua_insert(L, base);
        handler = base++;
    }
    const int exempt = core.exempt;
    core.exempt = 0;
    const int status = lua_pcall(L, nargs, nresults, handler);
    // Restores the saved number instead of counting back, so an error that skipped a decrement
    // inside the call leaves nothing behind.
    core.exempt = exempt;
    if (status == LUA_OK) {
        if (ownHandler) lua_remove(L, handler);
        return true;
    }
    size_t length = 0;
    const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
    if (message) {
        error.assign(message, length);
    } else {
        error = "script error";
    }
    // Drops the error value only after its text is copied, since message points into it. In the
    // example above both cases leave the top at 2.
    lua_settop(L, ownHandler ? handler - 1 : base - 1);
    return false;
}

int LuaBoundary::MessageHandler(lua_State* L) {
    ScriptDomain::Core& core = ScriptDomain::Core::Of(L);
    // Script metamethods run under the cap; only the traceback itself is exempt.
    const int type = lua_type(L, 1);
    const char* message = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, 1) : nullptr;
    if (!message) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
            message = lua_tostring(L, -1);
        } else {
            message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
    }
    // Level 1 leaves this handler itself out of the traceback.
    PushTraceback(core, L, L, message, 1);
    return 1;
}

namespace {
int MakeRef(lua_State* L) {
    lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
    return 1;
}
}  // namespace

int LuaBoundary::ProtectedRef(ScriptDomain::Core& core, lua_State* L, int index) {
    // Made absolute before the pushes below, which would make an index such as -1 mean another
    // value.
    index = lua_absindex(L, index);
    lua_pushcfunction(L, &MakeRef);
    lua_pushvalue(L, index);
    const int exempt = core.exempt;
    core.exempt = 0;
    const int status = lua_pcall(L, 1, 1, 0);
    core.exempt = exempt;
    // luaL_ref can raise when memory runs out; the protected call turns that into LUA_NOREF.
    // Either way one value is left to pop.
    const int ref = status == LUA_OK ? static_cast<int>(lua_tointeger(L, -1)) : LUA_NOREF;
    lua_pop(L, 1);
    return ref;
}

// The traceback is made exempt from the cap, so a huge message is cut before
// it is copied (with Lua values only: a raw C function owns no memory).
void LuaBoundary::PushTraceback(ScriptDomain::Core& core, lua_State* L, lua_State* thread,
                                const char* message, int level) {
    ++core.exempt;
    const size_t length = std::strlen(message);
    if (length > kMaxMessage) {
        lua_pushlstring(L, message, kMaxMessage);
        lua_pushfstring(L, "... (%I bytes)", static_cast<lua_Integer>(length));
        lua_concat(L, 2);
        // The cut copy stays on the stack beneath the traceback, so callers take only the top
        // value.
        message = lua_tostring(L, -1);
    }
    luaL_traceback(L, thread, message, level);
    --core.exempt;
}

LuaEntry::LuaEntry(ScriptDomain::Core& core, int stackNeeded) : _core(core) {
    if (!Log::OnMainThread()) throw ScriptError("the script domain was used off the main thread");
    // A closed domain leaves the entry inactive: the destructor does nothing while _L is null.
    if (!core.IsOpen()) return;
    ++core.exempt;
    core.DrainReleases();
    lua_State* L = core.Thread();
    if (!lua_checkstack(L, stackNeeded + 4)) {
        // Undone by hand because a constructor that throws gets no destructor call.
        --core.exempt;
        throw ScriptError("Lua stack overflow");
    }
    _L = L;
    _top = lua_gettop(L);
    lua_pushcfunction(L, &LuaBoundary::MessageHandler);
    _handler = _top + 1;
    core.watchdog.Enter();
}

LuaEntry::~LuaEntry() {
    if (!_L) return;
    _core.watchdog.Leave();
    // Removes the handler and whatever was pushed after it, so entries must end in the reverse
    // order of their creation.
    lua_settop(_L, _top);
    --_core.exempt;
}

}  // namespace cs

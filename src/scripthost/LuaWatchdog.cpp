/*
 * Measures how long the outermost entry into Lua has run and raises a script error from a count
 * hook when it must stop. Enter and Leave have to be paired, since the depth they keep decides
 * whether ticks count at all.
 */
#include "scripthost/LuaWatchdog.h"

#include <algorithm>
#include <cstdio>

#include "engine/Device.h"
#include "scripthost/LuaCore.h"

namespace cs {

// The cap of 1e9 seconds keeps the conversion to clock ticks from overflowing. Without a limit the
// maximum duration is stored, which elapsed time does not exceed.
LuaWatchdog::LuaWatchdog(double limitSeconds)
    : _limit(limitSeconds > 0 ? std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(std::min(limitSeconds, 1e9)))
                              : Clock::duration::max()) {}

void LuaWatchdog::Install(lua_State* L) const {
    lua_sethook(L, &LuaWatchdog::Hook, LUA_MASKCOUNT, kTickInstructions);
}

void LuaWatchdog::Enter() {
    if (_depth++ > 0) return;
    _start = Clock::now();
    _tripped = false;
}

void LuaWatchdog::Leave() {
    if (--_depth == 0) _tripped = false;
}

const char* LuaWatchdog::Tick(lua_State* thread) {
    if (_depth == 0) return nullptr;
    if (!_tripped) {
        const Clock::duration elapsed = Clock::now() - _start;
        // A limit shorter than the grace period also shortens the grace.
        if (Device::QuitRequested() && elapsed >= std::min(kQuitGrace, _limit)) {
            std::snprintf(_message, sizeof _message, "script stopped: the application is quitting");
        } else if (elapsed > _limit) {
            std::snprintf(_message, sizeof _message,
                          "script stopped: one call from native code ran longer than %g s",
                          std::chrono::duration<double>(_limit).count());
        } else {
            // A thread left ticking on every instruction by an earlier stopped entry goes back to the usual
            // pace.
            if (lua_gethookcount(thread) != kTickInstructions) Install(thread);
            return nullptr;
        }
        _tripped = true;
    }
    // Hooks are set per thread, so each coroutine that ticks after the stop is switched here.
    if (lua_gethookcount(thread) != 1) lua_sethook(thread, &LuaWatchdog::Hook, LUA_MASKCOUNT, 1);
    return _message;
}

// Nothing with a destructor lives in this frame: lua_error does not return.
void LuaWatchdog::Hook(lua_State* L, lua_Debug*) {
    ScriptDomain::Core& core = ScriptDomain::Core::Of(L);
    const char* message = core.watchdog.Tick(L);
    if (!message) return;
    ++core.exempt;
    luaL_where(L, 0);
    lua_pushstring(L, message);
    lua_concat(L, 2);
    // Restored before lua_error, which jumps out and would skip it.
    --core.exempt;
    lua_error(L);
}

}  // namespace cs

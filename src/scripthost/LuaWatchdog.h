#pragma once

#include <lua.hpp>

#include <chrono>

namespace cs {

// Ends a script that runs too long. Every native call into Lua (a load, a
// call by name, a callback, a routine resumed, a lifecycle method) is one
// entry; nested entries (native -> Lua -> native -> Lua) count as part of the
// outermost one. A count hook looks at the clock every kTickInstructions
// instructions and raises a script error once the entry has run past the
// limit, or once the application was asked to quit (after a short grace, so
// that the quick calls of a shutdown still run). From then on the hook
// raises on every instruction of the same entry, so a script that catches
// the error (pcall) is still stopped at its next instruction outside it.
class LuaWatchdog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kTickInstructions = 1000;
    static constexpr Clock::duration kQuitGrace = std::chrono::milliseconds(100);

    // limitSeconds <= 0: no time limit (a quit request still interrupts).
    explicit LuaWatchdog(double limitSeconds);

    // Sets the hook on the main thread; threads made later inherit it.
    void Install(lua_State* L) const;
    void Enter();
    void Leave();
    // True when the entry under way was stopped.
    bool Tripped() const { return _tripped; }

    static void Hook(lua_State* L, lua_Debug* ar);

private:
    // The message to raise on this tick, or null.
    const char* Tick(lua_State* thread);

    Clock::duration _limit;
    int _depth = 0;
    Clock::time_point _start;
    bool _tripped = false;
    char _message[128] = {};  // no allocation inside the hook
};

}  // namespace cs

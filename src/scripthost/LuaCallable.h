#pragma once

#include <lua.hpp>

#include <memory>
#include <span>

#include "engine/Value.h"
#include "scripthost/LuaCore.h"

namespace cs {

// A Lua function handed to native code. It keeps a registry reference to
// the function and releases it when the wrapper dies (through the core, so
// that may happen on any thread or after the domain is gone).
//
// Invoke on the main thread calls the function at once and throws
// ScriptError when it raises. Invoke on any other thread queues the call
// for the main thread (DoOnMainThread) with copies of the arguments and
// returns nil; the queued call does nothing once the domain is gone.
class LuaCallable final : public Callable, public std::enable_shared_from_this<LuaCallable> {
public:
    // Takes a reference to the function at `index`; null when the memory cap leaves no room for it.
    static std::shared_ptr<LuaCallable> Create(ScriptDomain::Core& core, lua_State* L, int index);

    LuaCallable(std::shared_ptr<ScriptDomain::Core> core, int ref);
    ~LuaCallable() override;
    LuaCallable(const LuaCallable&) = delete;
    LuaCallable& operator=(const LuaCallable&) = delete;

    Value Invoke(std::span<const Value> args) override;
    // Once its domain is closed the function is gone.
    bool Expired() const override { return !_core->IsOpen(); }

    bool Belongs(const ScriptDomain::Core& core) const { return _core.get() == &core; }
    void PushFunction(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, _ref); }

private:
    Value Call(std::span<const Value> args) const;

    std::shared_ptr<ScriptDomain::Core> _core;
    int _ref;
};

}  // namespace cs

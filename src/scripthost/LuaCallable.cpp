/*
 * Runs a Lua function on behalf of native code. Create pins the function in the registry and wraps
 * the reference, Invoke chooses between calling now and queueing, and Call does the work on the
 * main thread: it pushes the function and its arguments, makes a protected call and converts the
 * one result.
 */
#include "scripthost/LuaCallable.h"

#include <string>
#include <vector>

#include "engine/Log.h"
#include "schedule/DoOnMainThread.h"
#include "scripthost/LuaBoundary.h"
#include "scripthost/LuaValues.h"

namespace cs {

std::shared_ptr<LuaCallable> LuaCallable::Create(ScriptDomain::Core& core, lua_State* L, int index) {
    const int ref = LuaBoundary::ProtectedRef(core, L, index);
    if (ref == LUA_NOREF) return nullptr;
    return std::make_shared<LuaCallable>(core.shared_from_this(), ref);
}

LuaCallable::LuaCallable(std::shared_ptr<ScriptDomain::Core> core, int ref)
    : _core(std::move(core)), _ref(ref) {}

LuaCallable::~LuaCallable() {
    _core->Release(_ref);
}

Value LuaCallable::Invoke(std::span<const Value> args) {
    if (Log::OnMainThread()) return Call(args);
    // Lua is never entered off the main thread; the queued call holds this
    // wrapper (and so its function) until it has run.
    DoOnMainThread::Add(
        [self = shared_from_this(), copies = std::vector<Value>(args.begin(), args.end())](const Value&) {
            // The domain may close while the call waits in the queue. Call would then throw, and
            // the caller of Invoke has long returned.
            if (self->_core->IsOpen()) self->Call(copies);
        },
        Value());
    return Value();
}

Value LuaCallable::Call(std::span<const Value> args) const {
    // The entry's destructor restores the stack, so the throws below may leave values on it.
    LuaEntry entry(*_core, static_cast<int>(args.size()) + 2);
    if (!entry.Ok()) throw ScriptError("the script domain is closed");
    lua_State* L = entry.L();
    std::string error;
    PushFunction(L);
    for (const Value& arg : args)
        if (!LuaValues::Push(*_core, L, arg, error)) throw ScriptError(error);
    if (!entry.Call(static_cast<int>(args.size()), 1, error)) throw ScriptError(error);
    Value result;
    if (!LuaValues::To(*_core, L, -1, result, error)) throw ScriptError(error);
    return result;
}

}  // namespace cs

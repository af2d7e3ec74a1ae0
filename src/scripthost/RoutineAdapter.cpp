/*
 * Lets native code drive a Lua coroutine. FromThread anchors the thread in the registry, MoveNext
 * resumes it once and stores what it yielded, and Run loops over MoveNext, turning each yielded
 * value into a native wait. Finish is the common end for a coroutine that returned, failed or was
 * disposed of: it drops the thread and its reference, after which MoveNext just returns false.
 */
#include "scripthost/RoutineAdapter.h"

#include <lua.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/AsyncOperation.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "scripthost/LuaBoundary.h"
#include "scripthost/LuaValues.h"
#include "scripthost/LuaWait.h"

namespace cs {

namespace {

// Follows Lua's rule: only nil and false are false, so 0 and an empty string count as true.
bool Truthy(const Value& v) {
    return !(v.IsNil() || (v.IsBool() && !v.AsBool()));
}

// A Wait.Until condition; a script error is logged, ends the wait and marks it failed.
bool Holds(const CallablePtr& condition, bool& failed) {
    try {
        return Truthy(condition->Invoke({}));
    } catch (const std::exception& e) {
        Log::Error(e.what());
        failed = true;
        return true;
    }
}

// Suspended frames, or a thread that is running (or resuming another).
bool IsActive(lua_State* thread) {
    lua_Debug ar;
    // A thread not yet started and a running one both report LUA_OK; only the running one has a
    // call frame at level 0.
    return lua_status(thread) == LUA_OK && lua_getstack(thread, 0, &ar);
}

}  // namespace

RoutineAdapter::RoutineAdapter(std::shared_ptr<ScriptDomain::Core> core, int ref, lua_State* thread)
    : _core(std::move(core)), _ref(ref), _thread(thread) {}

// Only the reference goes: a destructor may run anywhere.
RoutineAdapter::~RoutineAdapter() {
    if (_core) _core->Release(_ref);
}

std::shared_ptr<RoutineAdapter> RoutineAdapter::FromThread(ScriptDomain::Core& core, lua_State* L,
                                                           int index) {
    lua_State* thread = lua_tothread(L, index);
    // luaL_ref pops what it stores, so a copy is pushed to leave the caller's stack unchanged. The
    // reference keeps the coroutine from being collected while the raw thread pointer is held.
    lua_pushvalue(L, index);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return std::make_shared<RoutineAdapter>(core.shared_from_this(), ref, thread);
}

bool RoutineAdapter::MoveNext() {
    // Cleared first, so a yield without values leaves nil and not the previous result.
    _current = Value();
    if (!_thread) return false;
    // Once the domain is closed the thread must not be touched, so it is dropped without a reset.
    if (!_core->IsOpen()) {
        Finish(false);
        return false;
    }
    LuaEntry entry(*_core, 4);
    lua_State* from = entry.L();
    const int state = lua_status(_thread);
    // Returns without Finish, so the adapter keeps the thread and a later call may still resume
    // it.
    if (_thread == _core->L || IsActive(_thread)) {
        Log::Error("RoutineAdapter: the coroutine is running and cannot be resumed");
        return false;
    }
    // A coroutine that has not started still has its function on its stack; LUA_OK with an empty
    // stack means it has ended.
    if (state != LUA_YIELD && (state != LUA_OK || lua_gettop(_thread) == 0)) {
        Finish(false);  // already finished
        return false;
    }
    int results = 0;
    const int exempt = _core->exempt;
    // The script must run without the exemption its caller may hold. lua_resume reports script
    // errors as a status, so the line that restores the count is still reached.
    _core->exempt = 0;
    const int status = lua_resume(_thread, from, 0, &results);
    _core->exempt = exempt;

    if (status == LUA_YIELD) {
        if (results > 0) {
            // Keeps only the first yielded value: for yield(a, b, c) results is 3, two are popped
            // and a remains. Moving it away leaves the thread's stack clear for the next resume.
            lua_pop(_thread, results - 1);
            lua_xmove(_thread, from, 1);
            std::string error;
            if (!LuaValues::To(*_core, from, -1, _current, error)) {
                Log::Error("RoutineAdapter: the yielded value has no value form: " + error);
                _current = Value();
            }
        }
        return true;
    }
    // The traceback is built before Finish, because resetting the thread removes both the frames
    // and the message.
    if (status != LUA_OK) {
        const char* message =
            lua_type(_thread, -1) == LUA_TSTRING ? lua_tostring(_thread, -1) : "script error";
        LuaBoundary::PushTraceback(*_core, from, _thread, message, 0);
        Log::Error(lua_tostring(from, -1));
    }
    Finish(status != LUA_OK);
    return false;
}

void RoutineAdapter::Reset() {
    throw std::logic_error("RoutineAdapter.Reset is not supported: a coroutine cannot be rewound");
}

void RoutineAdapter::Dispose() {
    // The thread is reset only when it is suspended, its domain is open and this is the main
    // thread; otherwise just the reference is released.
    const bool suspended =
        _thread && _core->IsOpen() && Log::OnMainThread() && lua_status(_thread) == LUA_YIELD;
    Finish(suspended);
}

void RoutineAdapter::Finish(bool closeThread) {
    _current = Value();
    // Makes a repeated Finish harmless, for instance Dispose after the coroutine has already
    // returned.
    if (!_thread) return;
    if (closeThread) {
        const int exempt = _core->exempt;
        // Resetting runs pending to-be-closed variables, which is script code, so the exemption is
        // lifted as it is for a resume.
        _core->exempt = 0;
        lua_resetthread(_thread);
        _core->exempt = exempt;
    }
    _thread = nullptr;
    _core->Release(_ref);
    // Registry numbers are reused, so the destructor must not release the old one a second time.
    _ref = -1;
}

// Taking the pointer by value keeps the adapter alive in the coroutine frame across every
// suspension.
Routine RoutineAdapter::Run(std::shared_ptr<RoutineAdapter> routine) {
    while (routine && routine->MoveNext()) {
        const Value current = routine->Current();
        // A yielded number is a delay: 0.5 waits half a second, while -1, infinity or NaN become
        // 0.
        if (const auto seconds = current.ToFloat()) {
            co_await Seconds(std::isfinite(*seconds) && *seconds > 0 ? *seconds : 0.0);
            continue;
        }
        const std::shared_ptr<Object> record = current.IsRecord() ? current.AsRecord() : nullptr;
        if (const auto wait = std::dynamic_pointer_cast<LuaWait>(record)) {
            if (wait->kind == LuaWait::Kind::Seconds) {
                co_await Seconds(std::isfinite(wait->seconds) && wait->seconds > 0 ? wait->seconds : 0.0);
            } else if (wait->kind == LuaWait::Kind::EndOfFrame) {
                co_await EndOfFrame();
            } else if (wait->kind == LuaWait::Kind::Until) {
                bool failed = false;
                const CallablePtr condition = wait->condition;
                // The flag is captured by reference, which works because it lives in this
                // coroutine's frame until the wait is over.
                Until until([condition, &failed] { return Holds(condition, failed); });
                co_await until;
                if (failed) {
                    // A failed condition ends the whole routine; without this the script would
                    // continue as if the condition had come true.
                    routine->Dispose();
                    co_return;
                }
            } else {
                co_await NextFrame();
            }
        } else if (const auto nested = std::dynamic_pointer_cast<RoutineRecord>(record)) {
            Routine inner = nested->Take();
            co_await inner;
        } else if (const auto operation = std::dynamic_pointer_cast<AsyncOperation>(record)) {
            WaitFor done(operation);
            co_await done;
        } else {
            // Nil and values of no known waiting kind all mean one frame, so a routine cannot loop
            // without giving up control.
            co_await NextFrame();
        }
    }
}

Routine RoutineAdapter::Take() {
    // An adapter not owned by a shared_ptr yields an empty Routine, since Run could not keep it
    // alive.
    std::shared_ptr<RoutineAdapter> self = weak_from_this().lock();
    return self ? Run(std::move(self)) : Routine();
}

CS_REFLECT(RoutineAdapter, "RoutineAdapter",
           "A coroutine handed to native code, seen as a resumable routine") {
    t.Base<RoutineRecord>();
    t.Property("Current", [](const RoutineAdapter& r) { return r.Current(); });
    t.Method("MoveNext", &RoutineAdapter::MoveNext);
    t.Method("Reset", &RoutineAdapter::Reset).Doc("Raises an error: a coroutine cannot be rewound");
    t.Method("Dispose", &RoutineAdapter::Dispose);
}

}  // namespace cs

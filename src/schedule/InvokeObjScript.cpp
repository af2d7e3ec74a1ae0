/*
 * Runs one timed call, single or repeating, from a component that compares the game clock with a
 * due time every frame. InitAndStart has to come first, as Update does nothing until a due time is
 * set. Once it is reached, Update settles the schedule and then has InvokeAction run the action,
 * which ends the timer after a single call or a failure. The ending goes through TimeInvokeMgr
 * while that exists; otherwise the timer destroys its own object.
 */
#include "schedule/InvokeObjScript.h"

#include <exception>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "schedule/TimeInvokeMgr.h"

namespace cs {

namespace {
// Frame times are sums of doubles; a due time reached up to rounding counts as reached.
constexpr double kTimeEpsilon = 1e-6;
}  // namespace

void InvokeObjScript::InitAndStart(int64_t scriptHashCode, float delayTime, float repeatingTime,
                                   Action action, ListPtr param, std::string id, TimeInvokeMgr* ins) {
    _scriptHashCode = scriptHashCode;
    _delayTime = delayTime;
    _repeatingTime = repeatingTime;
    _action = std::move(action);
    _params = std::move(param);
    _id = std::move(id);
    _ins = Handle<TimeInvokeMgr>(ins);
    GetSceneObject().SetName("TimeInvoke ID:" + _id);
    _nextTime = Engine::Current().GetTime().time + delayTime;
    _scheduled = true;
}

void InvokeObjScript::Update() {
    if (!_scheduled) return;
    const double now = Engine::Current().GetTime().time;
    // A timer due at 2.0 therefore fires in a frame whose time is 1.9999995.
    if (now + kTimeEpsilon < _nextTime) return;
    if (_repeatingTime >= 0) {
        // Stepping from the due time rather than from now avoids drift: due at 1.0 with period
        // 0.5, a frame at 1.02 sets 1.5. A frame at 1.7 would set 1.5 too, which is past, so the
        // next call is due at 2.2.
        _nextTime += _repeatingTime;
        if (_nextTime <= now) _nextTime = now + _repeatingTime;
    } else {
        _scheduled = false;
    }
    // Called last, so that an action which cancels the timer through DestroyMe is not overruled by
    // the rescheduling above.
    InvokeAction();
}

void InvokeObjScript::InvokeAction() {
    if (!_action) return;
    // Cleared only after the action returns, so both catch branches leave it set.
    bool failed = true;
    try {
        _action(_params);
        failed = false;
    } catch (const std::exception& e) {
        Log::Error(std::string("TimeInvokeMgr error: ") + e.what());
    } catch (...) {
        Log::Error("TimeInvokeMgr error: unknown exception");
    }
    // A one-shot call, or a failing one even when it repeats, ends the invocation.
    if (!failed && _repeatingTime >= 0) return;
    if (TimeInvokeMgr* mgr = _ins.Get()) {
        mgr->StopInvokeSelf(*this);
    } else {
        DestroyMe();
    }
}

void InvokeObjScript::DestroyMe() {
    _scheduled = false;
    try {
        Engine::Current().Destroy(&GetSceneObject());
    } catch (const std::exception& e) {
        Log::Warning(e.what());
    }
}

void InvokeObjScript::OnDestroy() {
    // A timer destroyed from outside (its scene went) leaves the manager's table too.
    _scheduled = false;
    if (TimeInvokeMgr* mgr = _ins.Get()) mgr->Forget(*this);
}

CS_REFLECT(InvokeObjScript, "InvokeObjScript", "The timer of one timed invocation of TimeInvokeMgr") {
    t.Base<Component>();
    t.Field("_scriptHashCode", &InvokeObjScript::_scriptHashCode);
    t.Field("_delayTime", &InvokeObjScript::_delayTime);
    t.Field("_repeatingTime", &InvokeObjScript::_repeatingTime);
    t.Field("_action", &InvokeObjScript::_action);
    t.Field("_params", &InvokeObjScript::_params);
    t.Field("_id", &InvokeObjScript::_id);
    t.Field("_ins", &InvokeObjScript::_ins);
    t.Method("InitAndStart", &InvokeObjScript::InitAndStart)
        .Doc(
            "A negative period means a single call. A period of 0 (or any period shorter than a frame) calls "
            "the action at most once per frame: a timer that falls behind never fires several times in one "
            "frame, and restarts its period from the frame it fired in.");
    t.Method("InvokeAction", &InvokeObjScript::InvokeAction);
    t.Method("DestroyMe", &InvokeObjScript::DestroyMe)
        .Doc("Cancels the schedule and destroys the timer's object");
    t.Method("GetScriptHashCode", &InvokeObjScript::GetScriptHashCode);
    t.Method("GetInvokeID", &InvokeObjScript::GetInvokeID);
}

}  // namespace cs

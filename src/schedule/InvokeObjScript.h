#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

class TimeInvokeMgr;

// The timer of one timed invocation, on its own scene object (a copy of the
// manager's template): calls the action once after the delay, or after the
// delay and then at a fixed period, and reports back to the manager.
class InvokeObjScript : public Component {
    CS_OBJECT(InvokeObjScript)

    using Action = std::function<void(const ListPtr&)>;

    // A negative period means a single call. A period of 0 (or any period
    // shorter than a frame) calls the action at most once per frame: a timer
    // that falls behind never fires several times in one frame, and restarts
    // its period from the frame it fired in.
    void InitAndStart(int64_t scriptHashCode, float delayTime, float repeatingTime, Action action,
                      ListPtr param, std::string id, TimeInvokeMgr* ins);
    void InvokeAction();
    // Cancels the schedule and destroys the timer's object.
    void DestroyMe();

    int64_t GetScriptHashCode() const { return _scriptHashCode; }
    const std::string& GetInvokeID() const { return _id; }
    const Action& GetAction() const { return _action; }

    void Update() override;
    void OnDestroy() override;

private:
    int64_t _scriptHashCode = 0;
    float _delayTime = 0;
    float _repeatingTime = -1;
    Action _action;
    ListPtr _params;
    std::string _id;
    Handle<TimeInvokeMgr> _ins;
    // The frame-clock time of the next call while scheduled.
    double _nextTime = 0;
    bool _scheduled = false;
};

}  // namespace cs

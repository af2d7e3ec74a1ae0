/*
 * Gives C++ and scripts a timer object whose work is done by a TimerToolCore held through a shared
 * pointer. The constructor builds the core, has it create its timer and starts it on request; the
 * other methods forward to the core, and the destructor closes it. No timer state is kept in the
 * code here, so settings changed through methods and through script properties meet in the same
 * core.
 */
#include "net/TimerTool.h"

#include "engine/Reflect.h"
#include "net/TimerToolCore.h"

namespace cs {

// The state and callback are moved into the core. CreateTimer comes before Start; with autoStart
// false the timer exists but is not started until a later call.
TimerTool::TimerTool(int delay, int period, Value state, Callback callBack, int retryTimes, bool autoStart)
    : _core(
          std::make_shared<TimerToolCore>(delay, period, std::move(state), std::move(callBack), retryTimes)) {
    _core->CreateTimer();
    if (autoStart) _core->Start();
}

// Closes the core explicitly rather than relying on the pointer's release: the core is destroyed
// only when its last shared owner lets go.
TimerTool::~TimerTool() {
    _core->Close();
}

void TimerTool::Start() {
    _core->Start();
}

void TimerTool::Stop() {
    _core->Stop();
}

// For C++ callers; the reflection table below does not list it.
void TimerTool::Rearm() {
    _core->Rearm();
}

void TimerTool::Reset(int delay, int period, bool autoStart) {
    _core->Reset(delay, period, autoStart);
}

void TimerTool::ResetCallBack(Callback callBack, bool autoStart) {
    _core->ResetCallBack(std::move(callBack), autoStart);
}

// The object stays usable afterwards, since the core remains; ResetCallBack gives it a system
// timer again.
void TimerTool::Dispose() {
    _core->Dispose();
}

int TimerTool::RetryTimes() const {
    return _core->RetryTimes();
}

void TimerTool::SetRetryTimes(int times) {
    _core->SetRetryTimes(times);
}

int TimerTool::RetryCount() const {
    return _core->RetryCount();
}

void TimerTool::SetRetryCount(int count) {
    _core->SetRetryCount(count);
}

CS_REFLECT(TimerTool, "Net.Tools.TimerTool",
           "A one-shot or periodic timer that calls back on a worker thread") {
    t.Base<Object>();
    // Scripts pass all six arguments in the constructor's order, and the result is shared-owned.
    t.StaticMethod("New", [](int delay, int period, Value state, Callback callBack, int retryTimes,
                             bool autoStart) {
         return std::make_shared<TimerTool>(delay, period, std::move(state), std::move(callBack), retryTimes,
                                            autoStart);
     }).Args({"delay", "period", "state", "callBack", "retryTimes", "autoStart"});
    t.Method("Start", &TimerTool::Start)
        .Doc("Retry count back to 0, armed again with the stored delay and period");
    t.Method("Stop", &TimerTool::Stop).Doc("Disarmed; the stored delay and period stay");
    t.Method("Reset", &TimerTool::Reset).Args({"delay", "period", "autoStart"});
    t.Method("ResetCallBack", &TimerTool::ResetCallBack)
        .Doc("A new system timer, armed with the stored delay and period, calling callBack");
    t.Method("Dispose", &TimerTool::Dispose)
        .Doc("Disarmed and without a system timer until ResetCallBack makes one");
    t.Property("RetryTimes", &TimerTool::RetryTimes, &TimerTool::SetRetryTimes);
    t.Property("RetryCount", &TimerTool::RetryCount, &TimerTool::SetRetryCount);
    t.Property("_retryTimesCur", &TimerTool::RetryTimes, &TimerTool::SetRetryTimes);
    t.Property("_retryTimesMax", &TimerTool::RetryCount, &TimerTool::SetRetryCount);
    // This and the following properties go straight to the core, bypassing the forwarding methods.
    // Their setters only call the core's matching setter; none of them calls Start or Reset here.
    t.Property(
        "_duetime", [](const TimerTool& s) { return s._core->DueTime(); },
        [](TimerTool& s, int delay) { s._core->SetDueTime(delay); });
    t.Property(
        "_period", [](const TimerTool& s) { return s._core->Period(); },
        [](TimerTool& s, int period) { s._core->SetPeriod(period); });
    t.Property(
        "_state", [](const TimerTool& s) { return s._core->State(); },
        [](TimerTool& s, Value state) { s._core->SetState(std::move(state)); });
    t.Property(
        "_cb", [](const TimerTool& s) { return s._core->GetCallBack(); },
        [](TimerTool& s, Callback callBack) { s._core->SetCallBack(std::move(callBack)); });
}

}  // namespace cs

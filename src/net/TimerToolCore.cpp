/*
 * Runs one asio timer on behalf of a TimerTool: arming starts a wait, the wait's completion enters
 * Fire on the strand, and Fire queues the next period before it calls the callback through the
 * gate. The settings, the timer and the generation number are shared between callers and worker
 * threads, so they are read and changed under _mutex, while the callback runs without it.
 */
#include "net/TimerToolCore.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>

#include "engine/Log.h"

namespace cs {

// Only stores the settings. CreateTimer has to follow once a shared_ptr owns the object, because
// Wait calls shared_from_this.
TimerToolCore::TimerToolCore(int delay, int period, Value state, Callback callBack, int retryTimes)
    : _strand(asio::make_strand(NetWorkers::Context())),
      _duetime(delay),
      _period(period),
      _state(std::move(state)),
      _cb(std::move(callBack)),
      _retryTimesMax(retryTimes) {}

void TimerToolCore::CreateTimer() {
    std::lock_guard lock(_mutex);
    CreateTimerLocked();
}

void TimerToolCore::CreateTimerLocked() {
    _myTimer.emplace(_strand);
    ArmLocked();
}

// A negative delay never fires; a period of 0 or less fires once.
void TimerToolCore::ArmLocked() {
    DisarmLocked();
    if (!_myTimer || _duetime < 0) return;
    _myTimer->expires_after(std::chrono::milliseconds(_duetime));
    Wait(_generation);
}

void TimerToolCore::DisarmLocked() {
    // cancel() cannot recall a completion that is already queued with success, so the new number
    // makes Fire drop it. If a wait was armed as 1 and Start arms again as 2, the late completion
    // still carries 1 and returns.
    ++_generation;
    if (_myTimer) _myTimer->cancel();
}

void TimerToolCore::Wait(uint64_t generation) {
    _myTimer->async_wait([self = shared_from_this(), generation](const std::error_code& error) {
        self->Fire(generation, error);
    });
}

void TimerToolCore::Fire(uint64_t generation, const std::error_code& error) {
    Callback cb;
    Value state;
    {
        std::lock_guard lock(_mutex);
        if (error || generation != _generation || !_myTimer) return;
        if (_period > 0) {
            // Counts from the last expiry and not from now, so lateness does not add up: due at
            // 1000 ms, handled at 1030, period 250, next due at 1250. Waiting before the callback
            // runs lets a Stop inside the callback cancel it.
            _myTimer->expires_at(_myTimer->expiry() + std::chrono::milliseconds(_period));
            Wait(generation);
        }
        // Copies leave the lock with us, so the callback may call Stop or SetState here without
        // deadlocking on the non-recursive mutex.
        cb = _cb;
        state = _state;
    }
    if (!cb) return;
    _gate.Run([&] {
        try {
            cb(state);
        } catch (const std::exception& e) {
            Log::Error(fmt::format("TimerTool callback error: {}", e.what()));
        } catch (...) {
            Log::Error("TimerTool callback error");
        }
    });
}

void TimerToolCore::Start() {
    std::lock_guard lock(_mutex);
    _retryTimesCur = 0;
    ArmLocked();
}

void TimerToolCore::Stop() {
    std::lock_guard lock(_mutex);
    DisarmLocked();
}

void TimerToolCore::Rearm() {
    std::lock_guard lock(_mutex);
    ArmLocked();
}

void TimerToolCore::Reset(int delay, int period, bool autoStart) {
    {
        std::lock_guard lock(_mutex);
        _duetime = delay;
        _period = period;
    }
    // Start takes the lock itself, so the block above must have ended. Without autoStart a pending
    // wait keeps its due time.
    if (autoStart) Start();
}

void TimerToolCore::ResetCallBack(Callback callBack, bool autoStart) {
    Callback old;
    {
        std::lock_guard lock(_mutex);
        // The old callback outlives the lock, so destructors of its captures never run under
        // _mutex.
        old = std::exchange(_cb, std::move(callBack));
        DisarmLocked();
        _myTimer.reset();
        CreateTimerLocked();
    }
    if (autoStart) Start();
}

void TimerToolCore::Dispose() {
    std::lock_guard lock(_mutex);
    DisarmLocked();
    _myTimer.reset();
}

void TimerToolCore::Close() {
    // A Fire already past its generation check is beyond Dispose's reach; closing the gate
    // afterwards deals with it.
    Dispose();
    _gate.Close();
}

int TimerToolCore::DueTime() const {
    std::lock_guard lock(_mutex);
    return _duetime;
}

void TimerToolCore::SetDueTime(int delay) {
    std::lock_guard lock(_mutex);
    _duetime = delay;
}

int TimerToolCore::Period() const {
    std::lock_guard lock(_mutex);
    return _period;
}

void TimerToolCore::SetPeriod(int period) {
    std::lock_guard lock(_mutex);
    _period = period;
}

Value TimerToolCore::State() const {
    std::lock_guard lock(_mutex);
    return _state;
}

void TimerToolCore::SetState(Value state) {
    std::lock_guard lock(_mutex);
    std::swap(_state, state);
}

TimerToolCore::Callback TimerToolCore::GetCallBack() const {
    std::lock_guard lock(_mutex);
    return _cb;
}

void TimerToolCore::SetCallBack(Callback callBack) {
    std::lock_guard lock(_mutex);
    std::swap(_cb, callBack);
}

int TimerToolCore::RetryTimes() const {
    std::lock_guard lock(_mutex);
    // This is the running value that Start zeroes; RetryCount returns the one given to the
    // constructor.
    return _retryTimesCur;
}

void TimerToolCore::SetRetryTimes(int times) {
    std::lock_guard lock(_mutex);
    _retryTimesCur = times;
}

int TimerToolCore::RetryCount() const {
    std::lock_guard lock(_mutex);
    return _retryTimesMax;
}

void TimerToolCore::SetRetryCount(int count) {
    std::lock_guard lock(_mutex);
    _retryTimesMax = count;
}

}  // namespace cs

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "engine/Value.h"
#include "net/NetWorkers.h"

namespace cs {

// The state of a TimerTool, shared with its pending wait so that the timer
// can go away while a wait is outstanding. Safe from any thread; callbacks
// run one at a time on a worker thread, outside the lock.
class TimerToolCore : public std::enable_shared_from_this<TimerToolCore> {
public:
    using Callback = std::function<void(const Value& state)>;

    TimerToolCore(int delay, int period, Value state, Callback callBack, int retryTimes);

    // Makes the system timer, armed with the stored delay and period.
    void CreateTimer();
    void Start();
    void Stop();
    void Rearm();
    void Reset(int delay, int period, bool autoStart);
    void ResetCallBack(Callback callBack, bool autoStart);
    void Dispose();
    // Dispose, then wait until no callback is running; none runs afterwards.
    void Close();

    int DueTime() const;
    void SetDueTime(int delay);
    int Period() const;
    void SetPeriod(int period);
    Value State() const;
    void SetState(Value state);
    Callback GetCallBack() const;
    void SetCallBack(Callback callBack);
    int RetryTimes() const;
    void SetRetryTimes(int times);
    int RetryCount() const;
    void SetRetryCount(int count);

private:
    // Callers hold _mutex.
    void CreateTimerLocked();
    void ArmLocked();
    void DisarmLocked();
    void Wait(uint64_t generation);
    void Fire(uint64_t generation, const std::error_code& error);

    mutable std::mutex _mutex;
    asio::strand<asio::io_context::executor_type> _strand;
    std::optional<asio::steady_timer> _myTimer;  // absent once disposed
    // Bumped by every arm and disarm: a wait that completes for an older
    // arming is ignored.
    uint64_t _generation = 0;
    int _duetime;
    int _period;
    Value _state;
    Callback _cb;
    int _retryTimesCur = 0;
    int _retryTimesMax;
    CallGate _gate;
};

}  // namespace cs

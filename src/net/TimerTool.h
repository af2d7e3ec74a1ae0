#pragma once

#include <functional>
#include <memory>

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

class TimerToolCore;

// A one-shot or periodic timer that calls its callback with its state on a
// worker thread, and counts retries for its owner (Net.Tools.TimerTool; the
// game socket's silent reconnect runs on one). A delay of -1 never fires, a
// period of 0 or -1 fires once. Safe from any thread; callbacks of one timer
// never overlap. Destroying it disposes of it and waits for a callback that
// is running on another thread.
class TimerTool : public Object {
    CS_OBJECT(TimerTool)

    using Callback = std::function<void(const Value& state)>;

    // Armed with (delay, period) at once, whatever autoStart says; autoStart
    // also starts it (retry count back to 0).
    TimerTool(int delay, int period, Value state, Callback callBack, int retryTimes, bool autoStart);
    ~TimerTool() override;

    // Retry count back to 0, armed again with the stored delay and period.
    void Start();
    // Disarmed; the stored delay and period stay.
    void Stop();
    // Armed again with the stored delay and period, keeping the retry count.
    void Rearm();
    void Reset(int delay, int period, bool autoStart);
    // A new system timer, armed with the stored delay and period, calling callBack.
    void ResetCallBack(Callback callBack, bool autoStart);
    // Disarmed and without a system timer until ResetCallBack makes one.
    void Dispose();

    int RetryTimes() const;
    void SetRetryTimes(int times);
    int RetryCount() const;
    void SetRetryCount(int count);

private:
    std::shared_ptr<TimerToolCore> _core;
};

}  // namespace cs

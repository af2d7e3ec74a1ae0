#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/ObjectRef.h"
#include "engine/Routine.h"

namespace cs {

class Object;

// One started routine: its outermost frame, the innermost frame that is
// suspended, and what that frame waits for.
struct RoutineTask {
    RoutineId id = 0;
    ObjectRef owner;
    bool owned = false;  // false: the scheduler itself owns it
    Routine root;
    std::coroutine_handle<> leaf;
    RoutineWait wait;
    bool running = false;
    bool stopRequested = false;
    bool done = false;
};

// Runs every routine of the engine, phase by phase of the frame.
class RoutineScheduler {
public:
    RoutineScheduler() = default;
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;

    // Runs the routine at once up to its first wait. `owner` empty: owned by the scheduler.
    RoutineId Start(const Object* owner, Routine routine);
    void Stop(RoutineId id);
    void StopAll(const Object* owner);
    // Stops the routines of every owner in the set, in one pass.
    void StopAll(const std::unordered_set<const Object*>& owners);
    void StopEverything();
    bool IsRunning(RoutineId id) const;
    size_t Count() const;

    // Resumes the routines whose wait is over (all but end-of-frame waits).
    void ResumeFrame(int64_t frame, double time);
    // Resumes the routines waiting for the end of `frame`.
    void ResumeEndOfFrame(int64_t frame);

    // The task whose frame is executing (for the awaiters).
    static RoutineTask* Running();

private:
    void Resume(RoutineTask& task);
    void Finish(RoutineTask& task);
    void Compact();
    bool OwnerGone(const RoutineTask& task) const;

    std::vector<std::unique_ptr<RoutineTask>> _tasks;
    RoutineId _nextId = 0;
    int _passDepth = 0;
};

}  // namespace cs

/*
 * Keeps started coroutines as tasks and resumes them from the frame loop. Start runs a routine up
 * to its first wait; the awaiters record that wait on the task through SetWait, and the two Resume
 * passes test it to decide when the leaf goes on. Awaiting a nested routine moves the leaf down to
 * the child, and the child's end moves it back up. Finished tasks stay in the list while a pass
 * walks it, and Compact drops them once no pass is active.
 */
#include "engine/RoutineScheduler.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Object.h"

namespace cs {

namespace {
RoutineTask* gRunning = nullptr;
constexpr double kTimeEpsilon = 1e-9;
}  // namespace

// A nested routine that ends hands control straight to its parent within the same Resume call;
// only the outermost one, which has no continuation, marks the task done. The ended frame stays
// suspended here until its Routine is destroyed, so its stored error can still be read.
std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
    promise_type& p = h.promise();
    if (p.continuation) {
        if (p.task) p.task->leaf = p.continuation;
        return p.continuation;
    }
    if (p.task) p.task->done = true;
    return std::noop_coroutine();
}

// The child gets the parent's task, so a wait at any depth lands on the one task the scheduler
// checks. If A awaits B, the leaf becomes B and returning the child's handle starts it at once;
// when B ends the leaf is A again.
std::coroutine_handle<> Routine::Awaiter::await_suspend(Handle parent) noexcept {
    RoutineTask* task = parent.promise().task;
    child.promise().task = task;
    child.promise().continuation = parent;
    if (task) task->leaf = child;
    return child;
}

namespace detail {
void SetWait(RoutineTask* task, RoutineWait wait) {
    if (!task) return;
    Engine* engine = Engine::TryCurrent();
    // The passes compare this stamp with their own frame, which keeps a NextFrame wait from ending
    // in the frame it began.
    wait.frame = engine ? engine->GetTime().frameCount : 0;
    task->wait = std::move(wait);
}

double CurrentTime() {
    Engine* engine = Engine::TryCurrent();
    return engine ? engine->GetTime().time : 0.0;
}
}  // namespace detail

RoutineScheduler::~RoutineScheduler() {
    StopEverything();
}

RoutineTask* RoutineScheduler::Running() {
    return gRunning;
}

RoutineId RoutineScheduler::Start(const Object* owner, Routine routine) {
    // Ids start at 1, so 0 never names a task.
    if (!routine) return 0;
    auto task = std::make_unique<RoutineTask>();
    task->id = ++_nextId;
    // Kept apart from the reference, which also reads null once an owner is destroyed; OwnerGone
    // needs to tell that from having no owner.
    task->owned = owner != nullptr;
    if (owner) task->owner = owner->Ref();
    task->root = std::move(routine);
    task->root.GetHandle().promise().task = task.get();
    task->leaf = task->root.GetHandle();
    // The task lives on the heap, so this reference holds even if the routine starts others and
    // the vector grows during Resume.
    RoutineTask& ref = *task;
    _tasks.push_back(std::move(task));
    Resume(ref);
    // Read before Compact, which may free a task that already finished.
    RoutineId id = ref.id;
    if (_passDepth == 0) Compact();
    return id;
}

void RoutineScheduler::Resume(RoutineTask& task) {
    // Saved because a running routine can start another, which enters Resume again.
    RoutineTask* previous = gRunning;
    gRunning = &task;
    task.running = true;
    task.leaf.resume();
    task.running = false;
    gRunning = previous;
    if (task.done) {
        // An error in a nested routine is rethrown in its parent, so it arrives here only if no
        // routine on the way caught it. It must be read before Finish destroys the frame that
        // holds it.
        auto& promise = task.root.GetHandle().promise();
        if (promise.error) {
            try {
                std::rethrow_exception(promise.error);
            } catch (const std::exception& e) {
                Log::Exception(std::string("routine failed: ") + e.what());
            } catch (...) {
                Log::Exception("routine failed");
            }
        }
    }
    if (task.done || task.stopRequested) Finish(task);
}

// Call this only for a task that is not running, since a coroutine frame must not be destroyed
// while it executes.
void RoutineScheduler::Finish(RoutineTask& task) {
    task.done = true;
    task.root = Routine();  // destroys every frame of the routine
    task.wait = RoutineWait{};
}

void RoutineScheduler::Stop(RoutineId id) {
    for (auto& t : _tasks) {
        if (t->id != id || t->done) continue;
        // A routine may stop itself, directly or through code it calls. The request is then
        // carried out by Resume when the routine next suspends.
        if (t->running) {
            t->stopRequested = true;
        } else {
            Finish(*t);
        }
    }
    if (_passDepth == 0) Compact();
}

void RoutineScheduler::StopAll(const Object* owner) {
    if (owner) StopAll(std::unordered_set<const Object*>{owner});
}

void RoutineScheduler::StopAll(const std::unordered_set<const Object*>& owners) {
    if (owners.empty()) return;
    for (auto& t : _tasks) {
        if (t->done || !t->owned || !owners.count(t->owner.Get())) continue;
        if (t->running) {
            t->stopRequested = true;
        } else {
            Finish(*t);
        }
    }
    if (_passDepth == 0) Compact();
}

void RoutineScheduler::StopEverything() {
    for (auto& t : _tasks) {
        if (t->running) {
            t->stopRequested = true;
        } else if (!t->done) {
            Finish(*t);
        }
    }
    if (_passDepth == 0) Compact();
}

bool RoutineScheduler::IsRunning(RoutineId id) const {
    return std::any_of(_tasks.begin(), _tasks.end(), [id](const auto& t) { return t->id == id && !t->done; });
}

size_t RoutineScheduler::Count() const {
    return std::count_if(_tasks.begin(), _tasks.end(), [](const auto& t) { return !t->done; });
}

bool RoutineScheduler::OwnerGone(const RoutineTask& task) const {
    if (!task.owned) return false;
    const Object* owner = task.owner.Get();
    return !owner || owner->IsDestroying();
}

void RoutineScheduler::ResumeFrame(int64_t frame, double time) {
    ++_passDepth;
    // Routines started during this pass wait for the next one.
    const size_t count = _tasks.size();
    for (size_t i = 0; i < count; ++i) {
        // Indexed afresh on each turn, because a resumed routine may start others and make the
        // vector reallocate.
        RoutineTask& t = *_tasks[i];
        if (t.done || t.running) continue;
        if (OwnerGone(t)) {
            Finish(t);
            continue;
        }
        bool ready = false;
        switch (t.wait.kind) {
            case RoutineWait::Kind::NextFrame:
                ready = frame > t.wait.frame;
                break;
            case RoutineWait::Kind::Seconds:
                // The tolerance absorbs rounding in the clock: with until 2.0, a time of
                // 1.9999999999 counts as reached. Even Seconds(0) begun in frame 5 waits for frame
                // 6.
                ready = frame > t.wait.frame && time + kTimeEpsilon >= t.wait.until;
                break;
            case RoutineWait::Kind::EndOfFrame:
                break;
            case RoutineWait::Kind::Until:
                ready = frame > t.wait.frame && t.wait.condition();
                break;
            case RoutineWait::Kind::Operation:
                // There is no frame test, so this wait can end in the frame it began.
                ready = !t.wait.operation || t.wait.operation->IsDone();
                break;
        }
        if (ready) Resume(t);
    }
    --_passDepth;
    if (_passDepth == 0) Compact();
}

void RoutineScheduler::ResumeEndOfFrame(int64_t frame) {
    ++_passDepth;
    const size_t count = _tasks.size();
    for (size_t i = 0; i < count; ++i) {
        RoutineTask& t = *_tasks[i];
        if (t.done || t.running || t.wait.kind != RoutineWait::Kind::EndOfFrame) continue;
        if (OwnerGone(t)) {
            Finish(t);
            continue;
        }
        // Equality counts here: a wait begun in frame 10 ends at the end of frame 10.
        if (frame >= t.wait.frame) Resume(t);
    }
    --_passDepth;
    if (_passDepth == 0) Compact();
}

void RoutineScheduler::Compact() {
    // A running task is kept because Resume still holds a reference to it.
    std::erase_if(_tasks, [](const auto& t) { return t->done && !t->running; });
}

}  // namespace cs

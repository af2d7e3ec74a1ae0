#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "engine/AsyncOperation.h"

namespace cs {

struct RoutineTask;
using RoutineId = uint64_t;

// A unit of work that runs on the frame loop and resumes on later frames.
// Write one as a coroutine returning Routine and start it on a component
// (or on the engine's scheduler). It may co_await Seconds, NextFrame,
// EndOfFrame, Until, an AsyncOperation, or another Routine (which then runs
// inside it).
//
// g++ 12 destroys a lambda written inside a co_await expression twice, so
// a lambda there must capture nothing that owns (shared pointers, strings,
// containers): capture by reference, or name the awaiter first,
//     Until ready([self] { return self->IsDone(); });
//     co_await ready;
class [[nodiscard]] Routine {
public:
    struct promise_type {
        RoutineTask* task = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : _h(h) {}
    Routine(Routine&& o) noexcept : _h(std::exchange(o._h, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (_h) _h.destroy();
            _h = std::exchange(o._h, {});
        }
        return *this;
    }
    ~Routine() {
        if (_h) _h.destroy();
    }

    explicit operator bool() const { return static_cast<bool>(_h); }
    Handle GetHandle() const { return _h; }

    // Awaiting a routine runs it inside the awaiting one.
    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept;
        void await_resume() const {
            if (child && child.promise().error) std::rethrow_exception(child.promise().error);
        }
    };
    Awaiter operator co_await() const& noexcept { return Awaiter{_h}; }

private:
    Handle _h;
};

// What a suspended routine waits for.
struct RoutineWait {
    enum class Kind { NextFrame, Seconds, EndOfFrame, Until, Operation };
    Kind kind = Kind::NextFrame;
    int64_t frame = 0;      // the frame the wait began in
    double until = 0;       // Seconds: the time at which it resumes
    std::function<bool()> condition;
    std::shared_ptr<AsyncOperation> operation;
};

namespace detail {
// Records the wait on the routine's task.
void SetWait(RoutineTask* task, RoutineWait wait);
double CurrentTime();
}  // namespace detail

template <class Derived>
struct WaitAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::SetWait(h.promise().task, static_cast<const Derived&>(*this).Wait()); }
    void await_resume() const noexcept {}
};

// Resumes in the first frame whose time is at least `seconds` later.
struct Seconds : WaitAwaiter<Seconds> {
    explicit Seconds(double s) : seconds(s) {}
    double seconds;
    RoutineWait Wait() const {
        RoutineWait w;
        w.kind = RoutineWait::Kind::Seconds;
        w.until = detail::CurrentTime() + seconds;
        return w;
    }
};

// Resumes in the next frame.
struct NextFrame : WaitAwaiter<NextFrame> {
    RoutineWait Wait() const { return RoutineWait{}; }
};

// Resumes at the end of this frame, after every late update.
struct EndOfFrame : WaitAwaiter<EndOfFrame> {
    RoutineWait Wait() const {
        RoutineWait w;
        w.kind = RoutineWait::Kind::EndOfFrame;
        return w;
    }
};

// Goes on at once when the condition already holds, else in the first frame where it does.
struct Until {
    explicit Until(std::function<bool()> c) : condition(std::move(c)) {}
    std::function<bool()> condition;
    bool await_ready() const { return condition(); }
    void await_suspend(Routine::Handle h) const {
        RoutineWait w;
        w.kind = RoutineWait::Kind::Until;
        w.condition = condition;
        detail::SetWait(h.promise().task, std::move(w));
    }
    void await_resume() const noexcept {}
};

// Goes on when the operation is done (at once if it already is).
struct WaitFor {
    // Binds the caller's pointer directly, without a converted temporary.
    template <class T>
    explicit WaitFor(const std::shared_ptr<T>& op) : operation(op) {}
    std::shared_ptr<AsyncOperation> operation;
    bool await_ready() const { return !operation || operation->IsDone(); }
    void await_suspend(Routine::Handle h) const {
        RoutineWait w;
        w.kind = RoutineWait::Kind::Operation;
        w.operation = operation;
        detail::SetWait(h.promise().task, std::move(w));
    }
    void await_resume() const noexcept {}
};

}  // namespace cs

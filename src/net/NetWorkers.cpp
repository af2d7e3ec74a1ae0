/*
 * Runs network completions on two shared threads and lets an owner wait for its callbacks to end.
 * Enter and Leave bracket each callback, updating a shared count and a per-thread list. Close
 * compares the two.
 */
#include "net/NetWorkers.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "engine/Log.h"

namespace cs {

namespace {

constexpr int kThreads = 2;

struct Pool {
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;

    Pool() : work(context.get_executor()) {
        for (int i = 0; i < kThreads; ++i) threads.emplace_back([this] { Run(); });
    }
    ~Pool() {
        work.reset();
        // Makes run() return even with operations pending; otherwise the joins could wait forever.
        context.stop();
        for (std::thread& t : threads) t.join();
    }

    void Run() {
        // A handler's exception leaves run(), so the thread re-enters it; a normal return ends the
        // thread.
        for (;;) {
            try {
                context.run();
                return;
            } catch (const std::exception& e) {
                Log::Error(fmt::format("NetWorkers: {}", e.what()));
            } catch (...) {
                Log::Error("NetWorkers: unknown error");
            }
        }
    }
};

// The gates whose callbacks this thread is running, innermost last.
thread_local std::vector<const CallGate*> tInside;

}  // namespace

asio::io_context& NetWorkers::Context() {
    static Pool pool;
    return pool.context;
}

bool CallGate::Enter() {
    std::lock_guard lock(_mutex);
    if (_closed) return false;
    ++_running;
    tInside.push_back(this);
    return true;
}

void CallGate::Leave() {
    tInside.pop_back();
    std::lock_guard lock(_mutex);
    --_running;
    _idle.notify_all();
}

void CallGate::Close() {
    // Callbacks this thread is inside cannot finish while it waits: with one here and one
    // elsewhere, _running drops from 2 to own, 1.
    const auto own = std::count(tInside.begin(), tInside.end(), this);
    std::unique_lock lock(_mutex);
    _closed = true;
    _idle.wait(lock, [&] { return _running == own; });
}

}  // namespace cs

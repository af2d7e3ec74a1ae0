#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace cs {

// The worker threads of the game-server connections and their timers: a few
// threads running one io_context, started on first use and stopped and
// joined when the process exits (sockets and timers still alive then, such
// as GameSocket.Ins, are never destroyed). No exception leaves a worker
// thread.
class NetWorkers {
public:
    static asio::io_context& Context();
};

// Guards the caller-supplied functions of one owner (a socket, a timer):
// once Close has returned none of them is running or will run again, except
// on the thread that closed it (an owner may be closed from inside one of
// its own callbacks).
class CallGate {
public:
    // Runs fn unless the gate is closed; false when it did not run.
    template <class F>
    bool Run(F&& fn) {
        if (!Enter()) return false;
        struct Leaver {
            CallGate* gate;
            ~Leaver() { gate->Leave(); }
        } leaver{this};
        std::forward<F>(fn)();
        return true;
    }

    void Close();

    // False once Close was called. A caller running several functions in
    // one Run (a read's frames) asks before each, so that none starts after
    // Close; Close still waits for that Run to end.
    bool IsOpen() const { return !_closed.load(std::memory_order_acquire); }

private:
    bool Enter();
    void Leave();

    std::mutex _mutex;
    std::condition_variable _idle;
    // Written under _mutex; read without it by IsOpen.
    std::atomic<bool> _closed = false;
    int _running = 0;
};

}  // namespace cs

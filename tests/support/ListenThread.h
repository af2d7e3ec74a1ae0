#pragma once

#include <httplib.h>

#include <chrono>
#include <thread>

namespace cs::test {

// Runs server.listen_after_bind() on a new thread and returns it once the
// server is listening (at most 10 s): httplib's stop() called before that is
// missed, and joining the thread would then never return.
inline std::thread ListenInBackground(httplib::Server& server) {
    std::thread thread([&server] { server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread;
}

}  // namespace cs::test

#pragma once

#include <chrono>
#include <thread>

namespace cs::test {

// Waits in real time, up to `limit`, for `done` to hold (for work on other
// threads or devices; frame timing never needs it).
template <typename F>
bool WaitUntil(F done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace cs::test

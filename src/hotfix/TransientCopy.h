#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/AsyncOperation.h"

namespace cs {

// The transient copy of a cached content file, written on a worker thread so
// that a large file does not hold up frames: the stored file is read once in
// chunks, de-scrambled on the way when asked (the content pass phrase at each
// chunk's offset) and written through the atomic writer (VarekFile), so memory
// stays one buffer whatever the size. Dropping it before it is done stops the
// copy and leaves nothing behind. Start and the accessors: main thread.
class TransientCopy final : public AsyncOperation {
public:
    static std::shared_ptr<TransientCopy> Start(std::string sourcePath, std::string targetPath,
                                                bool descramble);
    ~TransientCopy() override;
    TransientCopy(const TransientCopy&) = delete;
    TransientCopy& operator=(const TransientCopy&) = delete;

    bool IsDone() const override { return _done.load(std::memory_order_acquire); }
    // Waits at most `limit` for the copy to end (a small file's copy ends well
    // within a frame); true when it is done.
    bool WaitFor(std::chrono::milliseconds limit);
    float Progress() const override { return IsDone() ? 1.0f : _progress.load(std::memory_order_relaxed); }
    // What failed, once done; empty on success.
    const std::string& Error() const { return _error; }

private:
    TransientCopy() = default;

    std::thread _worker;
    std::atomic<bool> _done{false};
    std::mutex _doneLock;
    std::condition_variable _doneSignal;
    std::atomic<bool> _cancel{false};
    std::atomic<float> _progress{0.0f};
    // Written by the worker before it sets _done.
    std::string _error;
};

}  // namespace cs

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/Md5Digest.h"

namespace cs {

// An MD5 digest fed by one thread and computed on a helper thread, so that
// hashing a large stream overlaps with what the feeder does next (receiving
// and writing the following bytes). The first kInlineBytes are hashed at
// once, without a helper, so small inputs cost no thread. Memory is bounded:
// at most kBacklogBytes of copies wait for the helper, and Update() blocks
// while the backlog is full.
class BackgroundMd5 {
public:
    static constexpr size_t kInlineBytes = size_t{1} << 20;
    static constexpr size_t kBacklogBytes = size_t{4} << 20;

    BackgroundMd5() = default;
    // Stops the helper; what it had not hashed yet is dropped.
    ~BackgroundMd5();
    BackgroundMd5(const BackgroundMd5&) = delete;
    BackgroundMd5& operator=(const BackgroundMd5&) = delete;

    // Throws std::runtime_error (MD5 failed) or std::system_error (no thread).
    void Update(std::span<const unsigned char> bytes);
    // Waits for the backlog and answers the digest's text (Md5Digest's form).
    // Throws std::runtime_error when MD5 failed.
    std::string FinishText();

private:
    void Run();
    void Stop(bool dropBacklog);

    Md5Digest _digest;
    size_t _fed = 0;
    std::thread _helper;

    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::vector<unsigned char>> _backlog;
    std::vector<std::vector<unsigned char>> _spare;
    size_t _backlogBytes = 0;
    bool _closing = false;
    bool _dropBacklog = false;
    bool _failed = false;
};

}  // namespace cs

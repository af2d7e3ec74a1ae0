/*
 * Hashes a byte stream in order, inline at first and on one helper thread once the stream outgrows
 * the inline limit. Update queues copies under _mutex and Run takes them from the front; one
 * condition variable wakes both sides. Update and FinishText must come from a single feeding
 * thread.
 */
#include "engine/BackgroundMd5.h"

#include <stdexcept>

namespace cs {

BackgroundMd5::~BackgroundMd5() {
    Stop(true);
}

void BackgroundMd5::Update(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return;
    // Once the helper runs, it alone touches _digest until Stop joins it, which is why the digest
    // needs no lock.
    if (!_helper.joinable() && _fed + bytes.size() <= kInlineBytes) {
        _digest.Update(bytes);
        _fed += bytes.size();
        return;
    }
    if (!_helper.joinable()) _helper = std::thread([this] { Run(); });
    std::vector<unsigned char> copy;
    {
        std::unique_lock lock(_mutex);
        // A piece larger than the backlog still goes, alone.
        _changed.wait(lock,
                      [&] { return _backlogBytes == 0 || _backlogBytes + bytes.size() <= kBacklogBytes; });
        if (_failed) throw std::runtime_error("MD5 update failed");
        if (!_spare.empty()) {
            copy = std::move(_spare.back());
            _spare.pop_back();
        }
    }
    // The copy is made outside the lock so the helper is not held up. Only the feeder adds bytes,
    // so the backlog can only have shrunk since the wait and the limit still holds.
    copy.assign(bytes.begin(), bytes.end());
    {
        std::lock_guard lock(_mutex);
        _backlogBytes += copy.size();
        _backlog.push_back(std::move(copy));
    }
    _changed.notify_all();
}

std::string BackgroundMd5::FinishText() {
    Stop(false);
    if (_failed) throw std::runtime_error("MD5 update failed");
    return _digest.FinishText();
}

void BackgroundMd5::Stop(bool dropBacklog) {
    if (!_helper.joinable()) return;
    {
        std::lock_guard lock(_mutex);
        _closing = true;
        _dropBacklog = dropBacklog;
    }
    _changed.notify_all();
    _helper.join();
}

void BackgroundMd5::Run() {
    for (;;) {
        std::vector<unsigned char> piece;
        {
            std::unique_lock lock(_mutex);
            _changed.wait(lock, [this] { return !_backlog.empty() || _closing; });
            // Closing alone does not end the loop while pieces remain: FinishText needs them
            // hashed, and only the destructor drops them.
            if (_backlog.empty() || _dropBacklog) return;
            piece = std::move(_backlog.front());
            _backlog.pop_front();
        }
        bool failed = false;
        try {
            _digest.Update(piece);
        } catch (const std::exception&) {
            failed = true;
        }
        {
            std::lock_guard lock(_mutex);
            // Subtracted after hashing, so the piece in work still counts towards the limit; the
            // size must be read before the move below.
            _backlogBytes -= piece.size();
            _failed = _failed || failed;
            _spare.push_back(std::move(piece));
        }
        _changed.notify_all();
    }
}

}  // namespace cs

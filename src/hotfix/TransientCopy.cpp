/*
 * Runs a VarekFile copy on a worker thread while the main thread polls it or waits briefly for it.
 * The worker records its error text before it sets the done flag, and the destructor asks it to
 * cancel and then joins it.
 */
#include "hotfix/TransientCopy.h"

#include <exception>
#include <utility>

#include "hotfix/VarekFile.h"
#include "net/SerializerObject.h"

namespace cs {

std::shared_ptr<TransientCopy> TransientCopy::Start(std::string sourcePath, std::string targetPath,
                                                    bool descramble) {
    std::shared_ptr<TransientCopy> copy(new TransientCopy());
    // The pass phrase is read here, once, not per chunk.
    std::string passwd = descramble ? SerializerObject::Passwd() : std::string();
    // The worker gets a plain pointer and so does not keep the copy alive; the join in the
    // destructor keeps that pointer valid.
    TransientCopy* self = copy.get();
    self->_worker = std::thread(
        [self, source = std::move(sourcePath), target = std::move(targetPath), passwd = std::move(passwd)] {
            VarekFile::ChunkTransform transform;
            if (!passwd.empty())
                transform = [&passwd](std::span<uint8_t> chunk, uint64_t offset) {
                    SerializerObject::XorAt(chunk, passwd, offset);
                };
            try {
                self->_error =
                    VarekFile::CopyAtomically(source, target, transform, &self->_progress, &self->_cancel);
            } catch (const std::exception& e) {
                self->_error = e.what();
            }
            // With the lock held, the signal cannot fall between WaitFor's check and its sleep,
            // where it would be lost.
            std::lock_guard lock(self->_doneLock);
            self->_done.store(true, std::memory_order_release);
            self->_doneSignal.notify_all();
        });
    return copy;
}

bool TransientCopy::WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(_doneLock);
    return _doneSignal.wait_for(lock, limit, [this] { return IsDone(); });
}

TransientCopy::~TransientCopy() {
    _cancel.store(true, std::memory_order_relaxed);
    if (_worker.joinable()) _worker.join();
}

}  // namespace cs

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/BackgroundMd5.h"

namespace cs {

// The file a streamed HTTP download writes: bytes go to a temporary name in
// the target folder (TemporaryName) as they arrive and into an MD5 digest on
// the way (computed beside the writes, BackgroundMd5); the disk's write-back
// is started every few MiB so that Finish() waits for little more than the
// tail of the file. Finish() makes the bytes durable, Commit() renames the file to its
// final name. Until Commit() nothing exists under the final name, and a file
// that is never committed is removed (Remove(), or at destruction).
//
// Threads: Write() and Finish() run on the thread that receives the body;
// Commit() runs after Finish() on a thread that has synchronised with it;
// Remove() may run on any thread at any time, also while bytes are written
// (the bytes then go to the unlinked file and vanish with it).
class DownloadFile {
public:
    // Creates the temporary file for folder/finalName. nullptr and the reason
    // in `error` when finalName is not a plain file name or the file cannot be
    // created.
    static std::unique_ptr<DownloadFile> Create(const std::string& folder, const std::string& finalName,
                                                std::string& error);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Appends bytes; false once a write has failed (the reason is kept for Finish).
    bool Write(std::span<const unsigned char> bytes);
    // Fsyncs and closes the file and finishes the digest. Empty on success,
    // else what failed.
    std::string Finish();
    // Renames the finished file to its final name. Empty on success, else what
    // failed (the temporary file is then removed).
    std::string Commit();
    // Removes the temporary file unless it was committed; idempotent.
    void Remove();

    // Whether a write or Finish() failed (the disk, not the transfer).
    bool WriteFailed() const { return !_writeError.empty(); }
    // The MD5 text of the bytes written, once Finish() has succeeded.
    const std::string& Md5() const { return _md5; }
    const std::string& FinalPath() const { return _finalPath; }
    const std::string& TemporaryPath() const { return _tempPath; }

private:
    enum class State { Temporary, Committed, Removed };

    DownloadFile(int fd, std::string tempPath, std::string finalPath);
    void Close();

    int _fd = -1;
    std::string _tempPath;
    std::string _finalPath;
    BackgroundMd5 _digest;
    uint64_t _written = 0;
    uint64_t _flushStarted = 0;
    std::string _md5;
    std::string _writeError;
    std::atomic<State> _state{State::Temporary};
};

}  // namespace cs

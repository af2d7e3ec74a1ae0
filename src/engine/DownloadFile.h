#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/BackgroundMd5.h"
#include "engine/PartialDownload.h"

namespace cs {

class HeldTemporaryName;

// The file a streamed HTTP download writes: bytes go to a file beside the
// final name as they arrive and into an MD5 digest on the way (computed
// beside the writes, BackgroundMd5); the disk's write-back is started every
// few MiB so that Finish() waits for little more than the tail of the file.
// Finish() makes the bytes durable, Commit() renames the file to its final
// name. Until Commit() nothing exists under the final name.
//
// Two kinds:
// - plain: a temporary name (TemporaryName); a file never committed is
//   removed (Remove(), or at destruction);
// - resumable (Create with a Resume): the partial file "<final>.partial" with
//   its record "<final>.partial-info" (PartialDownload). An attempt that ends
//   without a whole answer keeps its bytes, fsynced, with a record of the
//   address, the manifest line and the server's validator (Keep()); the next
//   attempt for the same address and line continues from them. Bytes are
//   also made durable every kDurableBytes and, while data comes, every
//   kDurableSeconds, and the record follows every kRecordBytes, so a killed
//   process keeps them (all it wrote up to the last record while the
//   system runs on; up to the last fsync after the system restarted). The partial file is
//   locked (flock) while a download has it open; a second download of the
//   same file meanwhile gets a plain one.
//
// Threads: Write(), Finish() and the resumable steps run on the thread that
// receives the body; Commit() and Discard() run after Finish() (or the end of
// the transfer) on a thread that has synchronised with it; Remove() may run on
// any thread at any time, also while bytes are written (the bytes of a plain
// file then go to the unlinked file and vanish with it; a resumable one is
// left to the receiving thread, which keeps it).
class DownloadFile {
public:
    static constexpr uint64_t kDurableBytes = uint64_t{32} << 20;
    static constexpr std::chrono::seconds kDurableSeconds{2};
    // Between durable points the record follows the bytes written (without
    // an fsync) every kRecordBytes: a killed process loses no more.
    static constexpr uint64_t kRecordBytes = uint64_t{1} << 20;

    // Where a resumable download's bytes come from.
    struct Resume {
        std::string url;
        DownloadLine line;
    };

    // Creates the file for folder/finalName. nullptr and the reason in
    // `error` when finalName is not a plain file name or the file cannot be
    // created.
    static std::unique_ptr<DownloadFile> Create(const std::string& folder, const std::string& finalName,
                                                std::string& error, const Resume* resume = nullptr);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Appends bytes; false once a write has failed (the reason is kept for Finish).
    bool Write(std::span<const unsigned char> bytes);
    // Fsyncs the file and finishes the digest. Empty on success, else what failed.
    std::string Finish();
    // Renames the finished file to its final name. Empty on success, else what
    // failed (the file is then removed).
    std::string Commit();
    // A plain file: removes it unless it was committed; idempotent. A
    // resumable one stays for the receiving thread to keep.
    void Remove();
    // Removes the file (and its record) unless it was committed: its bytes
    // must not be continued.
    void Discard();

    // Resumable downloads.
    bool Resumable() const { return _resumable; }
    // Bytes kept by an earlier attempt that this one asks the rest of (0: it starts from 0).
    int64_t KeptAtStart() const { return _keptAtStart; }
    // The validator If-Range carries for the kept bytes; empty when none are kept.
    std::string KeptValidator() const;
    // The kept bytes' record (meaningful when KeptAtStart() > 0).
    const PartialRecord& Record() const { return _record; }
    // The answer continues the kept bytes: they are hashed first (read once
    // from the file). False when they cannot be read.
    bool ContinueKept();
    // The answer is the whole file from 0, with these validators: the kept
    // bytes go. Without a strong ETag or a Last-Modified (or for an encoded
    // answer, `keepable` false) nothing is kept when the attempt fails.
    void StartFromZero(std::string etag, std::string lastModified, bool keepable);
    // Every byte written so far, kept ones included.
    int64_t Written() const { return static_cast<int64_t>(_written); }
    // Called while the transfer runs: makes the bytes durable when one is due.
    void Tick();
    // The attempt ended without a whole answer: the bytes so far are fsynced
    // with their record for the next attempt (or removed when they cannot
    // be continued), and the file is closed. Idempotent.
    void Keep();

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
    bool WriteAll(std::span<const unsigned char> bytes);
    // Fsyncs the bytes and writes the record; false when that failed.
    bool MakeDurable();
    bool WriteRecord(bool sync);
    void CloseRecord();
    void Unlink();

    int _fd = -1;
    std::unique_ptr<HeldTemporaryName> _held;
    std::string _tempPath;
    std::string _finalPath;
    std::unique_ptr<BackgroundMd5> _digest;
    uint64_t _written = 0;
    uint64_t _flushStarted = 0;
    std::string _md5;
    std::string _writeError;
    std::atomic<State> _state{State::Temporary};

    bool _resumable = false;
    std::string _recordPath;
    int _recordFd = -1;
    size_t _recordSize = 0;
    PartialRecord _record;
    int64_t _keptAtStart = 0;
    bool _keepable = false;  // the bytes have a validator and may be continued
    uint64_t _durable = 0;   // bytes fsynced with the record on disk
    uint64_t _recorded = 0;  // bytes the record on disk tells
    std::chrono::steady_clock::time_point _lastDurable;
};

}  // namespace cs

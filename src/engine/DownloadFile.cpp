#include "engine/DownloadFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/Bundle.h"
#include "engine/DataFolderNames.h"

namespace cs {

namespace {
// How many written bytes start the disk's write-back of the file: small enough that an fsync (a
// durable point of a resumable download, the end of any) finds little left to write.
constexpr uint64_t kFlushEvery = uint64_t{2} << 20;
// The read buffer of the kept bytes' digest.
constexpr size_t kRehashChunk = size_t{1} << 20;
}  // namespace

std::unique_ptr<DownloadFile> DownloadFile::Create(const std::string& folder, const std::string& finalName,
                                                   std::string& error, const Resume* resume) {
    if (!Bundle::IsPlainName(finalName)) {
        error = fmt::format("{:?} is not a plain file name", finalName);
        return nullptr;
    }
    const std::string finalPath = (std::filesystem::path(folder) / finalName).string();
    if (resume) {
        const std::string dataPath = PartialDownload::DataPath(finalPath);
        const int fd = ::open(dataPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error = fmt::format("cannot create {}: {}", dataPath, std::strerror(errno));
            return nullptr;
        }
        // Held by another download of the same file: this one goes to a temporary name.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::unique_ptr<DownloadFile> file(new DownloadFile(fd, dataPath, finalPath));
            file->_resumable = true;
            file->_recordPath = PartialDownload::RecordPath(finalPath);
            struct stat info {};
            const int64_t onDisk = ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
            const std::optional<PartialRecord> record = PartialDownload::Read(file->_recordPath);
            const DownloadLine& line = resume->line;
            const int64_t kept = record ? PartialDownload::Kept(*record) : 0;
            if (record && record->url == resume->url && record->line == line && kept > 0 && kept <= onDisk &&
                (line.size <= 0 || kept < line.size) && !PartialDownload::Validator(*record).empty() &&
                ::ftruncate(fd, static_cast<off_t>(kept)) == 0 &&
                ::lseek(fd, static_cast<off_t>(kept), SEEK_SET) == kept) {
                // Only the bytes the record vouches for count; what came after them goes.
                file->_record = *record;
                file->_keptAtStart = kept;
            } else {
                // Another line's bytes, a damaged record, or none: nothing to continue.
                if (onDisk > 0 && ::ftruncate(fd, 0) != 0) {
                    error = fmt::format("cannot write {}: {}", dataPath, std::strerror(errno));
                    file->Discard();
                    return nullptr;
                }
                ::unlink(file->_recordPath.c_str());
                file->_record = PartialRecord{resume->url, line, {}, {}, PartialDownload::BootId(), 0, 0};
            }
            return file;
        }
        ::close(fd);
    }
    auto held = std::make_unique<HeldTemporaryName>(finalPath);
    const int fd = ::open(held->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = fmt::format("cannot create {}: {}", held->Path(), std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<DownloadFile> file(new DownloadFile(fd, held->Path(), finalPath));
    file->_held = std::move(held);
    return file;
}

DownloadFile::DownloadFile(int fd, std::string tempPath, std::string finalPath)
    : _fd(fd),
      _tempPath(std::move(tempPath)),
      _finalPath(std::move(finalPath)),
      _digest(std::make_unique<BackgroundMd5>()),
      _lastDurable(std::chrono::steady_clock::now()) {}

DownloadFile::~DownloadFile() {
    Keep();
    Close();
    Remove();
}

bool DownloadFile::WriteAll(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            _writeError = fmt::format("cannot write {}: {}", _tempPath, std::strerror(errno));
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

bool DownloadFile::Write(std::span<const unsigned char> bytes) {
    if (!_writeError.empty() || _fd < 0) return false;
    _digest->Update(bytes);
    _written += bytes.size();
    if (!WriteAll(bytes)) return false;
    if (_written - _flushStarted >= kFlushEvery) {
        // Only starts the write-back; Finish()'s fsync reports its errors.
        ::sync_file_range(_fd, static_cast<off_t>(_flushStarted),
                          static_cast<off_t>(_written - _flushStarted), SYNC_FILE_RANGE_WRITE);
        _flushStarted = _written;
    }
    if (_keepable && _written - _durable >= kDurableBytes) {
        MakeDurable();
    } else if (_keepable && _written - _recorded >= kRecordBytes) {
        // A killed process keeps what it wrote (the system does): the record follows closely.
        _record.length = static_cast<int64_t>(_written);
        if (WriteRecord(false)) _recorded = _written;
    }
    return true;
}

std::string DownloadFile::Finish() {
    if (_writeError.empty() && _fd >= 0 && ::fsync(_fd) != 0)
        _writeError = fmt::format("cannot write {}: {}", _tempPath, std::strerror(errno));
    // A partial file stays open, and locked, until it is committed or removed.
    if (!_resumable) {
        if (_fd >= 0 && ::close(_fd) != 0 && _writeError.empty())
            _writeError = fmt::format("cannot write {}: {}", _tempPath, std::strerror(errno));
        _fd = -1;
    }
    if (!_writeError.empty()) return _writeError;
    try {
        _md5 = _digest->FinishText();
    } catch (const std::exception& e) {
        _writeError = e.what();
    }
    return _writeError;
}

std::string DownloadFile::Commit() {
    State expected = State::Temporary;
    // Claims the file first, so a concurrent Remove() cannot unlink it under the rename.
    if (_md5.empty() || !_state.compare_exchange_strong(expected, State::Committed))
        return fmt::format("{} is not a finished download", _tempPath);
    std::string error;
    if (::rename(_tempPath.c_str(), _finalPath.c_str()) != 0) {
        error = fmt::format("cannot rename {} to {}: {}", _tempPath, _finalPath, std::strerror(errno));
        ::unlink(_tempPath.c_str());
    }
    if (_resumable) ::unlink(_recordPath.c_str());
    Close();
    _held.reset();
    return error;
}

void DownloadFile::Remove() {
    if (_resumable) return;
    State expected = State::Temporary;
    if (_state.compare_exchange_strong(expected, State::Removed)) ::unlink(_tempPath.c_str());
}

void DownloadFile::Discard() {
    State expected = State::Temporary;
    if (_state.compare_exchange_strong(expected, State::Removed)) Unlink();
    Close();
}

void DownloadFile::Unlink() {
    ::unlink(_tempPath.c_str());
    if (_resumable) ::unlink(_recordPath.c_str());
    CloseRecord();
}

// The first record of an attempt is written whole under a temporary name and renamed into place;
// later ones (the same fields, numbers of a fixed width: the same size) overwrite it in place, which
// costs a fraction of a new file each time.
bool DownloadFile::WriteRecord(bool sync) {
    const std::string text = PartialDownload::Format(_record);
    if (_recordFd >= 0 && text.size() == _recordSize) {
        if (::pwrite(_recordFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
            (!sync || ::fdatasync(_recordFd) == 0))
            return true;
    }
    CloseRecord();
    if (!PartialDownload::Write(_recordPath, _record, sync).empty()) return false;
    _recordFd = ::open(_recordPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    _recordSize = text.size();
    return true;
}

void DownloadFile::CloseRecord() {
    if (_recordFd >= 0) ::close(_recordFd);
    _recordFd = -1;
}

std::string DownloadFile::KeptValidator() const {
    return _keptAtStart > 0 ? PartialDownload::Validator(_record) : std::string();
}

bool DownloadFile::ContinueKept() {
    if (!_resumable || _fd < 0 || _keptAtStart <= 0) return false;
    _digest = std::make_unique<BackgroundMd5>();
    std::vector<unsigned char> buffer(kRehashChunk);
    for (int64_t offset = 0; offset < _keptAtStart;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(_keptAtStart - offset, kRehashChunk));
        const ssize_t n = ::pread(_fd, buffer.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        try {
            _digest->Update(std::span(buffer.data(), static_cast<size_t>(n)));
        } catch (const std::exception&) {
            return false;
        }
        offset += n;
    }
    _written = _durable = _recorded = _flushStarted = static_cast<uint64_t>(_keptAtStart);
    _record.boot = PartialDownload::BootId();
    _lastDurable = std::chrono::steady_clock::now();
    _keepable = true;
    // The kept bytes are the base now, whatever the record said of fsyncs in an earlier boot.
    return MakeDurable();
}

void DownloadFile::StartFromZero(std::string etag, std::string lastModified, bool keepable) {
    if (!_resumable || _fd < 0) return;
    if ((_written > 0 || _keptAtStart > 0) && (::ftruncate(_fd, 0) != 0 || ::lseek(_fd, 0, SEEK_SET) != 0))
        _writeError = fmt::format("cannot write {}: {}", _tempPath, std::strerror(errno));
    ::unlink(_recordPath.c_str());
    CloseRecord();
    _digest = std::make_unique<BackgroundMd5>();
    _written = _durable = _recorded = _flushStarted = 0;
    _lastDurable = std::chrono::steady_clock::now();
    _keptAtStart = 0;
    _record.etag = std::move(etag);
    _record.lastModified = std::move(lastModified);
    _record.boot = PartialDownload::BootId();
    _record.length = _record.durable = 0;
    _keepable = keepable && !PartialDownload::Validator(_record).empty() && PartialDownload::CanWrite(_record);
}

void DownloadFile::Tick() {
    if (_keepable && _written > _durable &&
        std::chrono::steady_clock::now() - _lastDurable >= kDurableSeconds)
        MakeDurable();
}

bool DownloadFile::MakeDurable() {
    if (_fd < 0 || !_writeError.empty()) return false;
    _record.length = _record.durable = static_cast<int64_t>(_written);
    if (::fdatasync(_fd) != 0 || !WriteRecord(true)) {
        // The record on disk still tells the bytes of the last durable point, if any.
        _keepable = false;
        return false;
    }
    _durable = _recorded = _written;
    _lastDurable = std::chrono::steady_clock::now();
    return true;
}

void DownloadFile::Keep() {
    if (!_resumable || _fd < 0 || _state.load() != State::Temporary) return;
    // No answer came: the kept bytes and their record stay as they were.
    if (!_keepable && _written == 0 && _keptAtStart > 0) {
        Close();
        return;
    }
    const int64_t size = _record.line.size;
    const bool continuable = _keepable && _writeError.empty() && _written > 0 &&
                             (size <= 0 || static_cast<int64_t>(_written) < size);
    if (continuable && (_written == _durable || MakeDurable())) {
        Close();
        return;
    }
    Discard();
}

void DownloadFile::Close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    CloseRecord();
}

}  // namespace cs

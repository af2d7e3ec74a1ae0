#include "engine/DownloadFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/Bundle.h"
#include "engine/DataFolderNames.h"

namespace cs {

namespace {
// How many written bytes start the disk's write-back of the file.
constexpr uint64_t kFlushEvery = uint64_t{8} << 20;
}  // namespace

std::unique_ptr<DownloadFile> DownloadFile::Create(const std::string& folder, const std::string& finalName,
                                                   std::string& error) {
    if (!Bundle::IsPlainName(finalName)) {
        error = fmt::format("{:?} is not a plain file name", finalName);
        return nullptr;
    }
    const std::string finalPath = (std::filesystem::path(folder) / finalName).string();
    std::string tempPath = DataFolderNames::TemporaryName(finalPath);
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = fmt::format("cannot create {}: {}", tempPath, std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<DownloadFile>(new DownloadFile(fd, std::move(tempPath), finalPath));
}

DownloadFile::DownloadFile(int fd, std::string tempPath, std::string finalPath)
    : _fd(fd), _tempPath(std::move(tempPath)), _finalPath(std::move(finalPath)) {}

DownloadFile::~DownloadFile() {
    Close();
    Remove();
}

bool DownloadFile::Write(std::span<const unsigned char> bytes) {
    if (!_writeError.empty() || _fd < 0) return false;
    _digest.Update(bytes);
    _written += bytes.size();
    while (!bytes.empty()) {
        const ssize_t n = ::write(_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            _writeError = fmt::format("cannot write {}: {}", _tempPath, std::strerror(errno));
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    if (_written - _flushStarted >= kFlushEvery) {
        // Only starts the write-back; Finish()'s fsync reports its errors.
        ::sync_file_range(_fd, static_cast<off_t>(_flushStarted),
                          static_cast<off_t>(_written - _flushStarted), SYNC_FILE_RANGE_WRITE);
        _flushStarted = _written;
    }
    return true;
}

std::string DownloadFile::Finish() {
    if (_writeError.empty() && _fd >= 0 && ::fsync(_fd) != 0)
        _writeError = fmt::format("cannot write {}: {}", _tempPath, std::strerror(errno));
    if (_fd >= 0 && ::close(_fd) != 0 && _writeError.empty())
        _writeError = fmt::format("cannot write {}: {}", _tempPath, std::strerror(errno));
    _fd = -1;
    if (!_writeError.empty()) return _writeError;
    try {
        _md5 = _digest.FinishText();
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
    if (::rename(_tempPath.c_str(), _finalPath.c_str()) != 0) {
        const std::string error =
            fmt::format("cannot rename {} to {}: {}", _tempPath, _finalPath, std::strerror(errno));
        ::unlink(_tempPath.c_str());
        return error;
    }
    return {};
}

void DownloadFile::Remove() {
    State expected = State::Temporary;
    if (_state.compare_exchange_strong(expected, State::Removed)) ::unlink(_tempPath.c_str());
}

void DownloadFile::Close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}

}  // namespace cs

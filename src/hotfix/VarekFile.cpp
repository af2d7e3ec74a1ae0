/*
 * Writes files through a temporary name and a rename, and computes MD5 digests of files and byte
 * ranges. WriteAtomically and CopyAtomically differ in the fill callback they hand to
 * WriteThrough, which creates, syncs, closes and renames the file. Errors travel up as text, with
 * an empty string for success, until CreateFile turns them into a log line and a bool. The script
 * bindings at the end resolve their paths before they call the same methods.
 */
#include "hotfix/VarekFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/Bundle.h"
#include "engine/DataFolderNames.h"
#include "engine/Log.h"
#include "engine/Md5Digest.h"
#include "engine/ScriptPaths.h"
#include "hotfix/FilePath.h"

namespace cs {

namespace {

// The buffer of a streamed copy.
constexpr size_t kCopyChunk = 1 << 20;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Writes all of `bytes` to fd; false with errno set on failure.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    // A write may take fewer bytes than it was given, so the loop goes on with the rest: if 4,096
    // bytes of a 1,048,576-byte chunk are taken, 1,044,480 remain. A call interrupted by a signal
    // is repeated.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

// Writes what `fill` writes to fd under a temporary name beside filePath,
// fsyncs it and renames it into place; the temporary file goes on any failure.
std::string WriteThrough(const std::string& filePath,
                         const std::function<std::string(int fd, const std::string& temp)>& fill) {
    const HeldTemporaryName held(filePath);
    const std::string& temp = held.Path();
    // O_EXCL makes the open fail when the name exists, so no other file is overwritten. That is
    // also why this failure returns without an unlink.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fmt::format("cannot create {}: {}", temp, std::strerror(errno));
    std::string error = fill(fd, temp);
    // The sync must come before the rename; otherwise a crash could leave the final name on a file
    // whose data never reached the disk.
    if (error.empty() && ::fsync(fd) != 0)
        error = fmt::format("cannot write {}: {}", temp, std::strerror(errno));
    // The close runs after a failure too, so the descriptor is released, but its own error counts
    // only when there is no earlier one to report.
    if (::close(fd) != 0 && error.empty())
        error = fmt::format("cannot write {}: {}", temp, std::strerror(errno));
    // Rename swaps the target in one step: a reader opens either the old file or the complete new
    // one.
    if (error.empty() && ::rename(temp.c_str(), filePath.c_str()) != 0)
        error = fmt::format("cannot rename {} to {}: {}", temp, filePath, std::strerror(errno));
    if (!error.empty()) ::unlink(temp.c_str());
    return error;
}

}  // namespace

std::string VarekFile::WriteAtomically(const std::string& filePath, std::span<const uint8_t> bytes) {
    return WriteThrough(filePath, [&](int fd, const std::string& temp) {
        return WriteAll(fd, bytes) ? std::string()
                                   : fmt::format("cannot write {}: {}", temp, std::strerror(errno));
    });
}

std::string VarekFile::CopyAtomically(const std::string& sourcePath, const std::string& filePath,
                                      const ChunkTransform& transform, std::atomic<float>* progress,
                                      const std::atomic<bool>* cancel) {
    const int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fmt::format("cannot open {}: {}", sourcePath, std::strerror(errno));
    struct stat info {};
    // The size serves only the progress figure. When it is unknown or zero, no progress is stored
    // and the copy still runs until read reports the end.
    const uint64_t size =
        ::fstat(in, &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    std::string error = WriteThrough(filePath, [&](int out, const std::string& temp) -> std::string {
        std::vector<uint8_t> buffer(kCopyChunk);
        uint64_t offset = 0;
        for (;;) {
            // Checked before each chunk, so a cancel takes effect after at most one more buffer.
            // The non-empty text counts as a failure, which makes WriteThrough delete the
            // temporary file.
            if (cancel && cancel->load(std::memory_order_relaxed)) return "cancelled";
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fmt::format("cannot read {}: {}", sourcePath, std::strerror(errno));
            if (n == 0) return {};
            const std::span<uint8_t> chunk(buffer.data(), static_cast<size_t>(n));
            // The transform changes the buffer in place. The offset counts bytes already copied,
            // not chunks, so it stays right after a short read; after one full read it is
            // 1,048,576.
            if (transform) transform(chunk, offset);
            if (!WriteAll(out, chunk)) return fmt::format("cannot write {}: {}", temp, std::strerror(errno));
            offset += chunk.size();
            // The cap at 1.0 covers a source that grows after its size was taken. For a 3 MiB file
            // the first full chunk gives about 0.33.
            if (progress && size > 0)
                progress->store(static_cast<float>(
                                    std::min(1.0, static_cast<double>(offset) / static_cast<double>(size))),
                                std::memory_order_relaxed);
        }
    });
    ::close(in);
    return error;
}

bool VarekFile::CreateFile(const std::string& path, const std::string& name, std::span<const uint8_t> info,
                           const std::function<void()>& callback) {
    // The check has to precede the join below, because a path join drops the folder when the name
    // is an absolute path.
    if (!Bundle::IsPlainName(name)) {
        Log::Warning(fmt::format("VarekFile.CreateFile: {:?} is not a plain file name", name));
        return false;
    }
    const std::string error = WriteAtomically((std::filesystem::path(path) / name).string(), info);
    if (!error.empty()) {
        Log::Error("VarekFile.CreateFile: " + error);
        return false;
    }
    if (callback) callback();
    return true;
}

VarekFile::LocalMD5 VarekFile::GetLocalFileMD5(const std::string& fileName, bool isPath) {
    // Every failure below gives this same answer, so a caller cannot tell an unreadable file from
    // an absent one.
    const LocalMD5 missing{"nofile", 0};
    if (!isPath && !Bundle::IsPlainName(fileName)) return missing;
    const std::string path = isPath ? fileName : FilePath::Path() + fileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return missing;
    std::ifstream in(path, std::ios::binary);
    if (!in) return missing;

    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return missing;
    uint64_t length = 0;
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short and ends the loop, yet its bytes still count: a
        // 70,000-byte file is digested as 65,536 and then 4,464 bytes.
        const auto n = static_cast<size_t>(in.gcount());
        if (n > 0 && EVP_DigestUpdate(context.get(), buffer, n) != 1) return missing;
        length += n;
    }
    // Reaching the end of the file also leaves the stream failed; only bad() marks a real read
    // error, whose partial digest must not be returned.
    if (in.bad()) return missing;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) return missing;
    // Only the reported length is capped: a 3 GiB file gives 2,147,483,647, while its digest
    // covers all the bytes.
    const auto limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    return {Md5Digest::Text(std::span<const unsigned char>(digest, size)),
            static_cast<int32_t>(std::min(length, limit))};
}

std::string VarekFile::MD5Text(std::span<const uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Unlike GetLocalFileMD5, which answers "nofile", a digest failure here throws.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    return Md5Digest::Text(std::span<const unsigned char>(digest, size));
}

// Scripts reach only the data folder (writes) and the package folder (reads):
// the folder and the file a call names are resolved first (ScriptPaths).
CS_REFLECT(VarekFile, "VarekFile", "File operations of the content cache: atomic writes and MD5 digests") {
    t.StaticMethod("CreateFile", [](std::string path, std::string name, Bytes info) {
         const std::string folder = ScriptPaths::ResolveForWrite(path);
         ScriptPaths::ResolveForWrite(folder + "/" + name);
         VarekFile::CreateFile(folder, name, info);
     }).Args({"path", "name", "info"});
    t.StaticMethod("CreateFile", [](std::string path, std::string name, Bytes info,
                                    std::function<void()> callback) {
         const std::string folder = ScriptPaths::ResolveForWrite(path);
         ScriptPaths::ResolveForWrite(folder + "/" + name);
         VarekFile::CreateFile(folder, name, info, callback);
     }).Args({"path", "name", "info", "callback"});
    t.StaticMethod("GetLocalFileMD5", [](std::string fileName, bool isPath) {
         // A cache name is checked as the file it names.
         const std::string path =
             ScriptPaths::ResolveForRead(isPath ? fileName : FilePath::Path() + fileName);
         // A cache name is passed on as given, not as its resolved path, so that GetLocalFileMD5
         // still applies its plain-name check.
         const LocalMD5 result =
             isPath ? VarekFile::GetLocalFileMD5(path, true) : VarekFile::GetLocalFileMD5(fileName, false);
         return Value::MakeList({Value(result.md5), Value(result.length)});
     }).Args({"fileName", "isPath"});
}

}  // namespace cs

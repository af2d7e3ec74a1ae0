/*
 * Writes text files so that a reader finds either the complete content or none of it, and lists
 * and reads them back. CreateNew and Replace share one sequence: fill a temporary file, fsync it,
 * give it the final name, then sync the folder. They differ in the naming step, where link refuses
 * an existing path and rename overwrites it. Failures come back as text built from errno.
 */
#include "diagnostics/LogFiles.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/DataFolderNames.h"

namespace cs {

namespace {
std::string ErrnoText(const char* what, const std::string& path) {
    return fmt::format("{} {}: {}", what, path, std::strerror(errno));
}

// write may take only part of the data: if 6 of 10 bytes go out, the next pass sends the remaining
// 4. An interrupted call is retried, and a result of 0 counts as failure so the loop cannot spin.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A new name is durable only once its folder is synced too. This is best effort: errors are
// ignored, since the file is already in place. A bare file name has an empty parent, hence ".".
void SyncFolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
}  // namespace

// The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would end
// before it.
bool LogFiles::IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string LogFiles::CreateNew(const std::string& path, std::string_view content) {
    const HeldTemporaryName held(path);
    const std::string& temp = held.Path();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return ErrnoText("cannot create", temp);
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    // The text is built before close and unlink, which could overwrite errno.
    std::string error = written ? "" : ErrnoText("cannot write", temp);
    ::close(fd);
    // link() makes the complete file appear under its name only if none exists yet.
    if (written && ::link(temp.c_str(), path.c_str()) != 0) error = ErrnoText("cannot create", path);
    ::unlink(temp.c_str());
    if (error.empty()) SyncFolderOf(path);
    return error;
}

std::string LogFiles::Replace(const std::string& path, std::string_view content) {
    const std::string temp = DataFolderNames::TemporaryName(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return ErrnoText("cannot create", temp);
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    std::string error = written ? "" : ErrnoText("cannot write", temp);
    // Some file systems report a failed write only at close, so the rename must wait for its
    // result.
    if (::close(fd) != 0 && error.empty()) error = ErrnoText("cannot write", temp);
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = ErrnoText("cannot replace", path);
    // After a successful rename the temporary name no longer exists, so only a failure leaves
    // something to remove.
    if (!error.empty()) ::unlink(temp.c_str());
    if (error.empty()) SyncFolderOf(path);
    return error;
}

std::vector<std::string> LogFiles::List(const std::string& directory, const std::string& pattern) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so an entry whose type cannot be read is skipped without ending
        // the listing.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        std::string name = it->path().filename().string();
        if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::vector<std::string>> LogFiles::ReadLines(const std::string& path) {
    std::error_code ec;
    // Opening a directory as a stream can succeed on Linux and would then look like an empty file.
    if (std::filesystem::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    // A final line end adds no empty line: "a\r\n\r\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace cs

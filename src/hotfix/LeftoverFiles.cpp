#include "hotfix/LeftoverFiles.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "engine/DataFolderNames.h"

namespace cs {

namespace fs = std::filesystem;

namespace {

// Writes of this process are synchronous, so none is in progress when the
// update starts: its own temporary names are leftovers of an earlier process
// that had the same id. Ids out of range are never handed to kill().
bool WriterIsRunning(long long pid) {
    if (pid == ::getpid() || pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool IsPlainEntry(const fs::directory_entry& entry, fs::file_type type) {
    std::error_code ec;
    return entry.symlink_status(ec).type() == type && !ec;
}

void RemoveIn(const fs::path& folder, std::vector<std::string>& removed) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        long long pid = 0;
        if (!IsPlainEntry(*it, fs::file_type::regular) ||
            !DataFolderNames::IsTemporaryName(it->path().filename().string(), &pid) || WriterIsRunning(pid))
            continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) removed.push_back(it->path().string());
    }
}

}  // namespace

std::vector<std::string> LeftoverFiles::Remove(const fs::path& dataFolder) {
    std::vector<std::string> removed;
    RemoveIn(dataFolder, removed);
    // The bundle cache keeps its copies one folder down, by address.
    std::error_code ec;
    const fs::path bundles = dataFolder / DataFolderNames::kBundleCacheFolder;
    if (fs::symlink_status(bundles, ec).type() != fs::file_type::directory) return removed;
    for (fs::directory_iterator it(bundles, ec), end; !ec && it != end; it.increment(ec))
        if (IsPlainEntry(*it, fs::file_type::directory)) RemoveIn(it->path(), removed);
    return removed;
}

}  // namespace cs

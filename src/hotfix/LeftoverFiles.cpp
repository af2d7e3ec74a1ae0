/*
 * Clears what interrupted runs left on disk: a scan deletes temporary files whose names carry the
 * id of a writer that is gone, and partial downloads are checked against the manifest. The scan
 * covers the data folder itself and the direct subfolders of the bundle cache, no deeper.
 * Filesystem errors in the scan are not reported; they only shorten the returned list of paths.
 */
#include "hotfix/LeftoverFiles.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "engine/DataFolderNames.h"
#include "engine/PartialDownload.h"
#include "hotfix/FileMD5Obj.h"

namespace cs {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStoredSuffix = "_xor_varek";

// A name of this process's id that no writer of this process holds is a
// leftover of an earlier process that had the same id. Ids out of range are
// never handed to kill().
bool WriterIsRunning(long long pid, const std::string& name) {
    if (pid == ::getpid()) return DataFolderNames::IsHeldByThisProcess(name);
    if (pid <= 0 || pid > INT_MAX) return false;
    // Signal 0 delivers nothing and only tests that the process exists. EPERM means it exists
    // under another user, so its file stays too.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool IsPlainEntry(const fs::directory_entry& entry, fs::file_type type) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a file or folder matches neither type
    // and is skipped.
    return entry.symlink_status(ec).type() == type && !ec;
}

void RemoveIn(const fs::path& folder, std::vector<std::string>& removed) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        long long pid = 0;
        const std::string name = it->path().filename().string();
        // The order matters: IsTemporaryName fills pid before WriterIsRunning reads it.
        if (!IsPlainEntry(*it, fs::file_type::regular) || !DataFolderNames::IsTemporaryName(name, &pid) ||
            WriterIsRunning(pid, name))
            continue;
        std::error_code removeError;
        // False without an error means the file was already gone, so only files deleted here are
        // listed.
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

std::vector<std::string> LeftoverFiles::Remove(const fs::path& dataFolder,
                                              const std::vector<std::shared_ptr<FileMD5Obj>>& manifest) {
    std::vector<std::string> removed = Remove(dataFolder);
    for (std::string& path : RemoveStalePartials(dataFolder, manifest)) removed.push_back(std::move(path));
    return removed;
}

std::vector<std::string> LeftoverFiles::RemoveStalePartials(
    const fs::path& dataFolder, const std::vector<std::shared_ptr<FileMD5Obj>>& manifest) {
    return PartialDownload::RemoveStale(dataFolder, [&](const std::string& finalName, const PartialRecord& record) {
        for (const auto& entry : manifest) {
            // Name and record must both match: for "a.bin", the final name "a.bin_xor_varek" with
            // a changed size is stale.
            if (entry && finalName == entry->fileName + kStoredSuffix &&
                record.line == DownloadLine{entry->fileName, entry->fileMD5, entry->version, entry->size})
                return true;
        }
        return false;
    });
}

}  // namespace cs

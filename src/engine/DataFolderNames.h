#pragma once

#include <string>
#include <string_view>

namespace cs {

// The names the client keeps for itself in the persistent data folder,
// beside the content cache. The writers of these files take their names from
// here, and the manifest parser refuses content names that would land on
// them (IsReserved), so downloaded content never overwrites or deletes them.
class DataFolderNames {
public:
    // The key-value settings (SQLite) and the journal files beside it.
    static constexpr std::string_view kSettingsDatabase = "settings.db";
    static constexpr std::string_view kSettingsJournals[] = {"-wal", "-shm", "-journal"};
    // The cached manifest and its detached signature.
    static constexpr std::string_view kVersionInfo = "version_info";
    static constexpr std::string_view kVersionInfoSignature = "version_info.sig";
    // The bundle cache's folder.
    static constexpr std::string_view kBundleCacheFolder = "bundle-cache";
    // A resumable download's bytes so far and its record, beside the final
    // name: "<name>.partial" and "<name>.partial-info" (PartialDownload).
    static constexpr std::string_view kPartialSuffix = ".partial";
    static constexpr std::string_view kPartialRecordSuffix = ".partial-info";
    // Error reports waiting for the log service (diagnostics/HttpLogQueue).
    static constexpr std::string_view kErrorReportQueue = "error-report-queue.json";
    // A queue file that could not be read, set aside.
    static constexpr std::string_view kErrorReportQueueDamaged = "error-report-queue.json.bad";
    // Log files ("*.log") and code assemblies unpacked from code packages ("*.dll").
    static constexpr std::string_view kLogSuffix = ".log";
    static constexpr std::string_view kAssemblySuffix = ".dll";

    // "<path>.tmp-<pid>-<n>": where an atomic write puts its bytes before the
    // rename, pid being this process's and n counting up in it, so two
    // writers (threads or processes) never share one.
    static std::string TemporaryName(std::string_view path);
    // Whether a file name has the form TemporaryName gives, and the process
    // id in it (when `pid` is given).
    static bool IsTemporaryName(std::string_view name, long long* pid = nullptr);
    // Whether a temporary name of this process (a file name, no folder) is
    // held by a HeldTemporaryName now: its writer may still be using it.
    static bool IsHeldByThisProcess(std::string_view name);
    // "<x>.partial" or "<x>.partial-info" (ASCII letters compared without case).
    static bool IsPartialName(std::string_view name);

    // A name the client writes itself (any of the above; ASCII letters
    // compared without case, as a case-insensitive file system would).
    static bool IsReserved(std::string_view name);
    // The reserved names that hold the client's own state (settings, the
    // cached manifest and signature, the bundle cache, the error-report queue,
    // temporary files):
    // scripts may not write them. Log files and code assemblies are excluded:
    // scripts save logs, and code is theirs anyway.
    static bool IsClientState(std::string_view name);
};

// A temporary name (DataFolderNames::TemporaryName) held by a writer of this
// process for as long as the object lives, so that the clean-up of leftover
// temporary files (which runs again on every hot update, also while
// downloads and copies of this process run on other threads) leaves it alone.
class HeldTemporaryName {
public:
    explicit HeldTemporaryName(std::string_view finalPath);
    ~HeldTemporaryName();
    HeldTemporaryName(const HeldTemporaryName&) = delete;
    HeldTemporaryName& operator=(const HeldTemporaryName&) = delete;

    const std::string& Path() const { return _path; }
    const char* c_str() const { return _path.c_str(); }

private:
    std::string _path;
};

}  // namespace cs

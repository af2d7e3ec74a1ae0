#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cs {

// What a resumable download is for: the manifest line its bytes must make up.
struct DownloadLine {
    std::string name;
    std::string md5;
    int32_t version = 0;
    int64_t size = 0;  // bytes; 0 or less when unknown

    bool operator==(const DownloadLine&) const = default;
};

// The record kept beside a partial file: what its bytes are (the address, the
// manifest line and the server's validators) and how many of them are
// durable. Format and names: docs/formats-content.md, "Partial downloads".
struct PartialRecord {
    std::string url;
    DownloadLine line;
    std::string etag;          // as the server sent it, quotes included
    std::string lastModified;  // as the server sent it
    std::string boot;          // the system's boot id when the record was written (BootId())
    int64_t length = 0;        // bytes the partial file held when the record was written
    int64_t durable = 0;       // of those, the bytes fsynced (they survive a crash of the system)

    bool operator==(const PartialRecord&) const = default;
};

// The partial files of resumable downloads (DownloadFile): "<final>.partial"
// holds the bytes received so far, "<final>.partial-info" their record.
class PartialDownload {
public:
    // Longest record file that is read; longer ones are damaged.
    static constexpr size_t kMaxRecordBytes = 16 * 1024;
    static constexpr size_t kMaxUrlBytes = 4096;
    static constexpr size_t kMaxFieldBytes = 1024;

    static std::string DataPath(const std::string& finalPath);
    static std::string RecordPath(const std::string& finalPath);

    static std::string Format(const PartialRecord& record);
    // nullopt for anything but a whole, well-formed record whose check matches.
    static std::optional<PartialRecord> Parse(std::string_view text);
    // nullopt when the file is missing, too long or not a record.
    static std::optional<PartialRecord> Read(const std::string& path);
    // Writes the record under a temporary name, fsyncs it (when `sync`) and
    // renames it over `path`. Empty on success, else what failed. A record
    // whose fields cannot be written (a line break, too long) is refused.
    static std::string Write(const std::string& path, const PartialRecord& record, bool sync = true);
    static bool CanWrite(const PartialRecord& record);

    // The bytes of the partial file that can be continued: all it held when
    // the record was written while the system has not restarted since (the
    // page cache kept them), else only those that were fsynced.
    static int64_t Kept(const PartialRecord& record);
    // This boot of the system (Linux's random boot id); empty where there is none.
    static const std::string& BootId();

    // What If-Range carries for the record: its ETag when strong, else its
    // Last-Modified; empty when it has neither (its bytes cannot be resumed).
    static std::string Validator(const PartialRecord& record);
    static bool IsStrongEtag(std::string_view etag);

    // Removes the partial files of `folder` (each data file with its record,
    // and records without data) unless `keep(finalName, record)` holds for a
    // whole record. A data file a download has open is left alone. Gives the
    // removed paths.
    static std::vector<std::string> RemoveStale(
        const std::filesystem::path& folder,
        const std::function<bool(const std::string& finalName, const PartialRecord& record)>& keep);
};

}  // namespace cs

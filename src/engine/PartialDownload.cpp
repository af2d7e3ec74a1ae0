/*
 * Keeps the state of a resumable download on disk as two files next to the final one, the received
 * bytes and a small text record. Format and Parse turn a record into text and back, with a digest
 * as the last line so that a damaged record is refused. Write and Read move that text to and from
 * disk, both relying on CanWrite for the limits a record must meet. Kept and Validator tell a
 * resuming caller how many bytes still count and what to send to the server. RemoveStale sweeps a
 * folder, using file locks to stay away from running downloads.
 */
#include "engine/PartialDownload.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <span>
#include <system_error>

#include "engine/DataFolderNames.h"
#include "engine/Md5Digest.h"

namespace cs {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "cardsalon-partial 1\n";
// The fields of a record, in the order they are written.
constexpr std::string_view kKeys[] = {"url",           "name", "md5",    "version", "size", "etag",
                                      "last-modified", "boot", "length", "durable", "check"};
// Index of the check line, 11 - 1 = 10. It has to stay the last key, because the digest covers all
// the text before it.
constexpr size_t kCheck = std::size(kKeys) - 1;

// 32 hex digits, so that every record of a download has the same size and overwrites the last in
// place. `shortForm`: the content cache's MD5 text (no leading zero per byte), which records were
// once written with and which still reads.
std::string CheckOf(std::string_view text, bool shortForm = false) {
    const std::span bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    const std::span value(digest, size);
    if (shortForm) return Md5Digest::Text(value);
    std::string hex;
    // Two digits per byte, so 10 becomes "0a" and the text is 32 characters for any digest.
    for (const unsigned char byte : value) hex += fmt::format("{:02x}", byte);
    return hex;
}

// A value takes up one line of the record, so a line break in it would split the record. The view
// is given its length of 3 because a plain literal would end at the NUL and leave that character
// out of the search.
bool WritableValue(std::string_view value, size_t limit) {
    return value.size() <= limit && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Accepts only text that is a number from end to end: "12x", empty text and values too large for T
// all fail. Leading zeros are fine, which the padded numbers of Format depend on.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Strictly longer than the suffix, so a file named just ".partial" does not count: it would leave
// an empty final name.
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string PartialDownload::DataPath(const std::string& finalPath) {
    return finalPath + std::string(DataFolderNames::kPartialSuffix);
}

std::string PartialDownload::RecordPath(const std::string& finalPath) {
    return finalPath + std::string(DataFolderNames::kPartialRecordSuffix);
}

// Checked before writing and again after parsing, so a record from either side has 0 <= durable <=
// length. The limits also keep a record readable: a URL of 4096 bytes and five fields of 1024 make
// 9216, and the keys and numbers add far too little to reach kMaxRecordBytes.
bool PartialDownload::CanWrite(const PartialRecord& r) {
    return WritableValue(r.url, kMaxUrlBytes) && WritableValue(r.line.name, kMaxFieldBytes) &&
           WritableValue(r.line.md5, kMaxFieldBytes) && WritableValue(r.etag, kMaxFieldBytes) &&
           WritableValue(r.lastModified, kMaxFieldBytes) && WritableValue(r.boot, kMaxFieldBytes) &&
           r.length >= 0 && r.durable >= 0 && r.durable <= r.length;
}

const std::string& PartialDownload::BootId() {
    // Read once per process and then shared; the initialization of a local static is thread-safe.
    static const std::string id = [] {
        std::string text;
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return text;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (n > 0) text.assign(buffer, static_cast<size_t>(n));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // The id becomes a field of the record, so it must pass the same test as the other values.
        return WritableValue(text, 64) ? text : std::string();
    }();
    return id;
}

// With length 5000 and durable 4096, the same boot gives 5000 and a later one 4096. The test for
// an empty boot matters: without it, two unknown ids would compare equal and unsynced bytes would
// count as kept.
int64_t PartialDownload::Kept(const PartialRecord& record) {
    return !record.boot.empty() && record.boot == BootId() ? record.length : record.durable;
}

std::string PartialDownload::Format(const PartialRecord& r) {
    std::string text(kMagic);
    // Must follow the order of kKeys, since the loop below pairs them by index. The two byte
    // counts are padded to 19 digits, the width of the largest int64_t, so 5000 and 5000000 take
    // the same space.
    const std::string values[] = {r.url,          r.line.name, r.line.md5, std::to_string(r.line.version),
                                  std::to_string(r.line.size), r.etag, r.lastModified, r.boot,
                                  fmt::format("{:019}", r.length), fmt::format("{:019}", r.durable)};
    for (size_t i = 0; i < std::size(values); ++i) text += fmt::format("{}={}\n", kKeys[i], values[i]);
    // The digest is taken before this line is appended, so it covers the magic and the ten lines
    // above it.
    text += fmt::format("check={}\n", CheckOf(text));
    return text;
}

std::optional<PartialRecord> PartialDownload::Parse(std::string_view text) {
    if (text.size() > kMaxRecordBytes || !text.starts_with(kMagic)) return std::nullopt;
    // Views into `text`; the values are copied when they are assigned to the record's strings
    // below.
    std::string_view values[std::size(kKeys)];
    size_t at = kMagic.size();
    size_t checked = 0;
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        const std::string_view line = text.substr(at, end - at);
        // The keys must come in the written order, with none missing. Only the "=" right after the
        // key separates, so a URL may contain more of them.
        if (!line.starts_with(kKeys[i]) || line.size() <= kKeys[i].size() || line[kKeys[i].size()] != '=')
            return std::nullopt;
        // Start of the check line, which is where the text hashed by Format ended.
        if (i + 1 == std::size(kKeys)) checked = at;
        values[i] = line.substr(kKeys[i].size() + 1);
        at = end + 1;
    }
    // Bytes after the check line are not covered by the digest, so they make the record invalid.
    if (at != text.size()) return std::nullopt;
    const std::string_view covered = text.substr(0, checked);
    if (values[kCheck] != CheckOf(covered) && values[kCheck] != CheckOf(covered, true)) return std::nullopt;
    PartialRecord r;
    r.url = values[0];
    r.line.name = values[1];
    r.line.md5 = values[2];
    r.etag = values[5];
    r.lastModified = values[6];
    r.boot = values[7];
    if (!ParseNumber(values[3], r.line.version) || !ParseNumber(values[4], r.line.size) ||
        !ParseNumber(values[8], r.length) || !ParseNumber(values[9], r.durable) || !CanWrite(r))
        return std::nullopt;
    return r;
}

std::optional<PartialRecord> PartialDownload::Read(const std::string& path) {
    // With O_NOFOLLOW a symbolic link at this path fails to open and counts as no record.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    // One byte more than allowed, so that an overlong file shows: one of 20000 bytes fills all
    // 16385 and Parse refuses it by its size.
    std::string text(kMaxRecordBytes + 1, '\0');
    size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(filled);
    return Parse(text);
}

// The new text goes to a temporary file that then replaces `path` in one rename, so a reader finds
// either the old record or the new one, never half of one.
std::string PartialDownload::Write(const std::string& path, const PartialRecord& record, bool sync) {
    if (!CanWrite(record)) return "the record of " + path + " cannot be written";
    const std::string text = Format(record);
    const HeldTemporaryName temp(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fmt::format("cannot create {}: {}", temp.Path(), std::strerror(errno));
    std::string error;
    // write may take only part of the text, so the loop goes on from `done`; a call interrupted by
    // a signal is repeated.
    for (size_t done = 0; done < text.size() && error.empty();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = fmt::format("cannot write {}: {}", temp.Path(), std::strerror(errno));
        if (n > 0) done += static_cast<size_t>(n);
    }
    // Has to come before the rename, so that the final name does not point to contents a system
    // crash could still lose.
    if (error.empty() && sync && ::fsync(fd) != 0)
        error = fmt::format("cannot write {}: {}", temp.Path(), std::strerror(errno));
    ::close(fd);
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0)
        error = fmt::format("cannot rename {} to {}: {}", temp.Path(), path, std::strerror(errno));
    if (!error.empty()) ::unlink(temp.c_str());
    return error;
}

// A weak tag such as W/"abc" starts with W and fails here. The size test keeps a lone quote from
// serving as both ends.
bool PartialDownload::IsStrongEtag(std::string_view etag) {
    return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
}

std::string PartialDownload::Validator(const PartialRecord& record) {
    if (IsStrongEtag(record.etag)) return record.etag;
    return record.lastModified;
}

std::vector<std::string> PartialDownload::RemoveStale(
    const fs::path& folder, const std::function<bool(const std::string&, const PartialRecord&)>& keep) {
    std::vector<std::string> removed;
    // Lists only what was really unlinked, so a record that was already missing is not reported.
    const auto remove = [&](const fs::path& path) {
        if (::unlink(path.c_str()) == 0) removed.push_back(path.string());
    };
    std::error_code ec;
    // An error, such as a missing folder, ends the loop and gives back what was removed so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Links are not followed, so symbolic links and folders are passed over, as is an entry
        // that vanished during the sweep.
        if (it->symlink_status(typeError).type() != fs::file_type::regular || typeError) continue;
        const std::string name = it->path().filename().string();
        if (EndsWith(name, DataFolderNames::kPartialRecordSuffix)) {
            // A record whose data file went is of no use.
            const std::string finalName = name.substr(0, name.size() - DataFolderNames::kPartialRecordSuffix.size());
            if (!fs::exists(fs::symlink_status(folder / DataPath(finalName), typeError))) remove(it->path());
            continue;
        }
        if (!EndsWith(name, DataFolderNames::kPartialSuffix)) continue;
        const std::string finalName = name.substr(0, name.size() - DataFolderNames::kPartialSuffix.size());
        // Opened only to carry the lock. It lasts until the close below, so the record is read,
        // judged and removed while no other descriptor can lock the data file.
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A running download holds its file locked (in this process or another one).
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const fs::path recordPath = folder / RecordPath(finalName);
            const std::optional<PartialRecord> record = Read(recordPath.string());
            // `keep` is asked only about a record that parsed; data without one is removed
            // unasked.
            if (!record || !keep(finalName, *record)) {
                // Data first: an interruption between the two leaves a record without data, which
                // the next sweep removes.
                remove(it->path());
                remove(recordPath);
            }
        }
        ::close(fd);
    }
    return removed;
}

}  // namespace cs

/*
 * Maps an address and a version to a zip file on disk and opens bundles from there.
 * CanonicalAddress and CopyPath turn the address into a file name; every other public operation
 * but Clear starts from that name. Open and OpenAsync try an existing copy through OpenCopy and
 * fetch the original when there is none. Store (bytes in memory) and Adopt (a file on disk) place
 * a new copy and end in OpenPlaced. The object itself holds just the folder path, so the files are
 * the state, which is why the methods are const and a copied BundleCache works on the same copies.
 */
#include "engine/BundleCache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/Bundle.h"
#include "engine/BundleRequest.h"
#include "engine/DataFolderNames.h"
#include "engine/Log.h"

namespace cs {

namespace fs = std::filesystem;

namespace {

// Returns a null Bundle* so that a caller can report and leave in one statement; the bool helpers
// call it for the text alone. A null `error` drops the text.
Bundle* Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return nullptr;
}

// The copies of one address live in a folder named by its SHA-256, whatever the address holds.
std::string Sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits per byte, zero-padded, so 0x0a gives "0a" and the 32-byte digest gives a
    // 64-character folder name.
    for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

std::string PercentEncode(std::string_view path) {
    std::string out;
    // Unsigned, because std::isalnum is undefined for negative values, which bytes above 0x7F
    // would be as a signed char. Encoding goes byte by byte: "/a/my file.zip" becomes
    // "/a/my%20file.zip", and "/" stays as the separator.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// Writes the whole file and flushes it to the disk, so the rename that follows publishes
// complete contents only.
bool WriteDurably(const fs::path& path, std::span<const uint8_t> bytes, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // The chain stops at the first failure, and a short write counts as one. fflush must come
    // before fsync: it hands stdio's buffer to the system, and fsync can flush only what the
    // system already has.
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
              std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // fclose stands before `&& ok` so that the file is closed after a failed write too, and an
    // error from closing still turns the result to false.
    if (file) ok = std::fclose(file) == 0 && ok;
    if (!ok) Fail(error, fmt::format("cannot write {}", path.string()));
    return ok;
}

// Copies the file at `from` to `to` through a fixed buffer and flushes it to the disk.
bool CopyDurably(const fs::path& from, const fs::path& to, std::string* error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        Fail(error, fmt::format("cannot open bundle {}: {}", from.string(), std::strerror(errno)));
        return false;
    }
    // O_EXCL makes the call fail when `to` already exists, so an existing file is never
    // overwritten here.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 20);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file and leaves `ok` true; a negative count other than an
        // interrupted call is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take fewer bytes than asked. With n = 1000 and a first write of 600, the next
        // one sends 400 bytes from offset 600. An interrupted call is repeated, and a write of
        // zero bytes counts as failure, so the loop cannot spin without progress.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ok = ok && ::fsync(out) == 0;
    // Closes first and then combines with `ok`, so the descriptor is released on failure as well.
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) Fail(error, fmt::format("cannot write {}: {}", to.string(), std::strerror(errno)));
    return ok;
}

}  // namespace

BundleCache::BundleCache(const fs::path& dataDir) : _folder(dataDir / DataFolderNames::kBundleCacheFolder) {}

std::string BundleCache::CanonicalAddress(std::string_view pathOrAddress) {
    if (pathOrAddress.find("://") != std::string_view::npos) return std::string(pathOrAddress);
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(pathOrAddress), ec);
    if (ec) absolute = fs::path(pathOrAddress);
    return "file://" + PercentEncode(absolute.lexically_normal().string());
}

fs::path BundleCache::CopyPath(std::string_view pathOrAddress, uint32_t version) const {
    return _folder / Sha256Hex(CanonicalAddress(pathOrAddress)) / fmt::format("{}.zip", version);
}

// Looks for the file without opening it, so true does not promise that the copy opens as a bundle.
// A file system error reads as not cached.
bool BundleCache::IsCached(std::string_view pathOrAddress, uint32_t version) const {
    std::error_code ec;
    return fs::is_regular_file(CopyPath(pathOrAddress, version), ec);
}

// Three outcomes: a bundle; null with `absent` true, when the caller should fetch the original;
// null with `absent` false, when the copy is there but cannot be opened now and `error` says why.
Bundle* BundleCache::OpenCopy(const fs::path& copy, uint32_t version, std::string* error,
                              bool& absent) const {
    std::error_code ec;
    absent = !fs::is_regular_file(copy, ec);
    if (absent) return nullptr;
    bool unreadable = false;
    if (Bundle* bundle = Bundle::Open(copy.string(), version, error, &unreadable)) return bundle;
    // A bundle of the same name being open also makes Bundle::Open fail, but then the file is good
    // and stays. Just an unreadable one is deleted and reported as absent, so the caller replaces
    // it.
    if (unreadable) {
        Log::Warning(fmt::format("removed the unreadable cached bundle {}", copy.string()));
        fs::remove(copy, ec);
        absent = true;
    }
    return nullptr;
}

Bundle* BundleCache::Open(std::string_view pathOrAddress, uint32_t version, std::string* error) const {
    bool absent = false;
    Bundle* cached = OpenCopy(CopyPath(pathOrAddress, version), version, error, absent);
    // A copy that exists but did not open ends here with its error text; fetching the original
    // again would not help.
    if (cached || !absent) return cached;
    const std::optional<std::string> path = Bundle::FilePathOf(pathOrAddress);
    if (!path)
        return Fail(error, fmt::format("{:?} is not a local bundle: open it with OpenAsync", pathOrAddress));
    std::ifstream in(*path, std::ios::binary);
    if (!in) return Fail(error, fmt::format("cannot open bundle {}", *path));
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(error, fmt::format("cannot read bundle {}", *path));
    return Store(pathOrAddress, version, bytes, error);
}

std::shared_ptr<BundleRequest> BundleCache::OpenAsync(std::string_view pathOrAddress,
                                                      uint32_t version) const {
    std::string error;
    bool absent = false;
    Bundle* cached = OpenCopy(CopyPath(pathOrAddress, version), version, &error, absent);
    // Any outcome but an absent copy is known at once, so the request is handed out already
    // finished, with either the bundle or the error.
    if (cached || !absent) return BundleRequest::Finished(cached, std::move(error));
    return BundleRequest::Download(*this, CanonicalAddress(pathOrAddress), version);
}

Bundle* BundleCache::Store(std::string_view pathOrAddress, uint32_t version, std::span<const uint8_t> bytes,
                           std::string* error) const {
    const fs::path copy = CopyPath(pathOrAddress, version);
    const HeldTemporaryName held(copy.string());
    const fs::path temp = held.Path();
    std::error_code ec;
    // The address folder must exist before the temporary file is written. One that is already
    // there is not an error.
    fs::create_directories(copy.parent_path(), ec);
    if (ec)
        return Fail(error, fmt::format("cannot create {}: {}", copy.parent_path().string(), ec.message()));
    if (!WriteDurably(temp, bytes, error)) {
        fs::remove(temp, ec);
        return nullptr;
    }
    // The rename replaces an older copy of the same address and version in one step, so a reader
    // of that name finds the old file or the new one.
    fs::rename(temp, copy, ec);
    if (ec) {
        fs::remove(temp, ec);
        return Fail(error, fmt::format("cannot place {}: {}", copy.string(), ec.message()));
    }
    return OpenPlaced(copy, version, error);
}

Bundle* BundleCache::Adopt(std::string_view pathOrAddress, uint32_t version, const fs::path& source, Take how,
                           std::string* error) const {
    const fs::path copy = CopyPath(pathOrAddress, version);
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    if (ec)
        return Fail(error, fmt::format("cannot create {}: {}", copy.parent_path().string(), ec.message()));
    // Moving needs no temporary name, because the rename itself replaces an older copy in one
    // step. When it fails, for example because the source is on another file system, the code
    // below links or copies instead.
    if (how == Take::Move && ::rename(source.c_str(), copy.c_str()) == 0)
        return OpenPlaced(copy, version, error);
    // A link (or a copy where the file system has none) goes to a temporary name first, so an
    // older copy under the final name is replaced in one step.
    const HeldTemporaryName held(copy.string());
    const fs::path temp = held.Path();
    // The streamed copy runs only when the link fails. If both fail, whatever was left under the
    // temporary name is removed.
    if (::link(source.c_str(), temp.c_str()) != 0 && !CopyDurably(source, temp, error)) {
        fs::remove(temp, ec);
        return nullptr;
    }
    if (::rename(temp.c_str(), copy.c_str()) != 0) {
        // Saved first, because the removal below may change errno before the message is built.
        const int renameErrno = errno;
        fs::remove(temp, ec);
        return Fail(error, fmt::format("cannot place {}: {}", copy.string(), std::strerror(renameErrno)));
    }
    // Reached when the direct rename failed: the source is removed after the copy is in place, so
    // a failure before this point leaves it where it was.
    if (how == Take::Move) fs::remove(source, ec);
    return OpenPlaced(copy, version, error);
}

Bundle* BundleCache::OpenPlaced(const fs::path& copy, uint32_t version, std::string* error) const {
    std::error_code ec;
    bool unreadable = false;
    Bundle* bundle = Bundle::Open(copy.string(), version, error, &unreadable);
    // As in OpenCopy, a clash with an open bundle's name keeps the file, so a later Open can use
    // it.
    if (!bundle && unreadable) fs::remove(copy, ec);
    return bundle;
}

// A folder that does not exist is no error, and Store and Adopt create it again when needed.
bool BundleCache::Clear(std::string* error) const {
    std::error_code ec;
    fs::remove_all(_folder, ec);
    if (ec) Fail(error, fmt::format("cannot clear {}: {}", _folder.string(), ec.message()));
    return !ec;
}

}  // namespace cs

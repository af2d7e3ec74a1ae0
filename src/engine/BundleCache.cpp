#include "engine/BundleCache.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/Bundle.h"
#include "engine/BundleRequest.h"
#include "engine/DataFolderNames.h"
#include "engine/Log.h"

namespace cs {

namespace fs = std::filesystem;

namespace {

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
    for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

std::string PercentEncode(std::string_view path) {
    std::string out;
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
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
              std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    if (file) ok = std::fclose(file) == 0 && ok;
    if (!ok) Fail(error, fmt::format("cannot write {}", path.string()));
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

bool BundleCache::IsCached(std::string_view pathOrAddress, uint32_t version) const {
    std::error_code ec;
    return fs::is_regular_file(CopyPath(pathOrAddress, version), ec);
}

Bundle* BundleCache::OpenCopy(const fs::path& copy, uint32_t version, std::string* error,
                              bool& absent) const {
    std::error_code ec;
    absent = !fs::is_regular_file(copy, ec);
    if (absent) return nullptr;
    bool unreadable = false;
    if (Bundle* bundle = Bundle::Open(copy.string(), version, error, &unreadable)) return bundle;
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
    if (cached || !absent) return BundleRequest::Finished(cached, std::move(error));
    return BundleRequest::Download(*this, CanonicalAddress(pathOrAddress), version);
}

Bundle* BundleCache::Store(std::string_view pathOrAddress, uint32_t version, std::span<const uint8_t> bytes,
                           std::string* error) const {
    const fs::path copy = CopyPath(pathOrAddress, version);
    const fs::path temp = DataFolderNames::TemporaryName(copy.string());
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    if (ec)
        return Fail(error, fmt::format("cannot create {}: {}", copy.parent_path().string(), ec.message()));
    if (!WriteDurably(temp, bytes, error)) {
        fs::remove(temp, ec);
        return nullptr;
    }
    fs::rename(temp, copy, ec);
    if (ec) {
        fs::remove(temp, ec);
        return Fail(error, fmt::format("cannot place {}: {}", copy.string(), ec.message()));
    }
    bool unreadable = false;
    Bundle* bundle = Bundle::Open(copy.string(), version, error, &unreadable);
    if (!bundle && unreadable) fs::remove(copy, ec);
    return bundle;
}

bool BundleCache::Clear(std::string* error) const {
    std::error_code ec;
    fs::remove_all(_folder, ec);
    if (ec) Fail(error, fmt::format("cannot clear {}: {}", _folder.string(), ec.message()));
    return !ec;
}

}  // namespace cs

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace cs {

class Bundle;
class BundleRequest;

// Keeps its own copy of every bundle it opens, by address and version, in
// <dataDir>/bundle-cache (layout in docs/formats-content.md), so a bundle opens again when its
// original is gone. Copies are written under a temporary name and renamed into place, so a
// copy is whole or absent. Addresses: a local path, file:///path, http:// or https://.
class BundleCache {
public:
    explicit BundleCache(const std::filesystem::path& dataDir);

    const std::filesystem::path& GetFolder() const { return _folder; }
    // How the cache knows an address: as given when it has a scheme, else the file:/// address
    // of the absolute path (so "/a/b.zip" and "file:///a/b.zip" share a copy).
    static std::string CanonicalAddress(std::string_view pathOrAddress);
    std::filesystem::path CopyPath(std::string_view pathOrAddress, uint32_t version) const;
    bool IsCached(std::string_view pathOrAddress, uint32_t version) const;

    // Opens the cached copy; without one, copies a local bundle (path or file:/// address) into
    // the cache first. nullptr and an error text on failure.
    Bundle* Open(std::string_view pathOrAddress, uint32_t version, std::string* error = nullptr) const;
    // Opens the cached copy at once, or reads the address through HttpRequest on later frames,
    // caches it and opens the copy.
    std::shared_ptr<BundleRequest> OpenAsync(std::string_view pathOrAddress, uint32_t version) const;
    // Writes `bytes` as the copy of (address, version) and opens it; bytes that do not open as
    // a bundle are not kept.
    Bundle* Store(std::string_view pathOrAddress, uint32_t version, std::span<const uint8_t> bytes,
                  std::string* error = nullptr) const;
    // How Adopt takes a local file.
    enum class Take {
        // Renames the file into the cache: it is gone from its place.
        Move,
        // Gives the cached copy a second name for the same file; only for a file that is replaced
        // by a rename and never written in place (its copy would change with it).
        Link,
    };
    // Places the file at `source` as the copy of (address, version) and opens it, without
    // writing its bytes again where the file system allows (else a streamed copy, made durable,
    // whose memory does not grow with the file). A file that does not open as a bundle is not kept.
    Bundle* Adopt(std::string_view pathOrAddress, uint32_t version, const std::filesystem::path& source,
                  Take how, std::string* error = nullptr) const;
    // Removes every copy (bundles open from copies stay readable until unloaded).
    bool Clear(std::string* error = nullptr) const;

private:
    // Opens an existing copy; a copy that is no bundle is removed and reported as absent.
    Bundle* OpenCopy(const std::filesystem::path& copy, uint32_t version, std::string* error,
                     bool& absent) const;

    // Opens a copy just placed; one that is no bundle is removed.
    Bundle* OpenPlaced(const std::filesystem::path& copy, uint32_t version, std::string* error) const;

    std::filesystem::path _folder;
};

}  // namespace cs

#include "engine/ScriptPaths.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "engine/Application.h"
#include "engine/Bundle.h"
#include "engine/BundleCache.h"
#include "engine/DataFolderNames.h"

namespace cs {

namespace fs = std::filesystem;

namespace {

// More rounds than this means links that keep leading elsewhere.
constexpr int kMaxResolveRounds = 40;

enum class Access { Read, Write };

[[noreturn]] void Refuse(std::string_view what, std::string_view given, const fs::path& resolved,
                         std::string_view why) {
    if (resolved.empty() || resolved.string() == given)
        throw ScriptPathError(fmt::format("refused {} {:?}: {}", what, given, why));
    throw ScriptPathError(
        fmt::format("refused {} {:?} (resolves to {:?}): {}", what, given, resolved.string(), why));
}

fs::path WithoutTrailingSeparator(fs::path path) {
    path = path.lexically_normal();
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

// The path the kernel reaches through `path`, or nullopt when it cannot be
// resolved (a link loop, an unreadable folder, a link that points nowhere).
std::optional<fs::path> Resolve(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::error_code ec;
    fs::path current = fs::absolute(fs::path(path), ec);
    if (ec) return std::nullopt;
    current = WithoutTrailingSeparator(current);
    for (int round = 0; round < kMaxResolveRounds; ++round) {
        fs::path next = fs::weakly_canonical(current, ec);
        if (ec) return std::nullopt;
        next = WithoutTrailingSeparator(next);
        if (next != current) {
            current = std::move(next);
            continue;
        }
        // Every link of the existing part is resolved now; a link left in the
        // path points nowhere, and writing through it would create its target.
        fs::path prefix;
        for (const fs::path& part : current) {
            prefix /= part;
            if (fs::is_symlink(fs::symlink_status(prefix, ec))) return std::nullopt;
        }
        return current;
    }
    return std::nullopt;
}

bool Inside(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

std::optional<fs::path> Folder(const std::string& folder) {
    return folder.empty() ? std::nullopt : Resolve(folder);
}

fs::path Check(std::string_view what, std::string_view given, std::string_view path, Access access) {
    const std::optional<fs::path> resolved = Resolve(path);
    if (!resolved)
        Refuse(what, given, {}, "it cannot be resolved (missing link target, link loop or not a path)");
    const std::optional<fs::path> data = Folder(Application::PersistentDataPath());
    const std::optional<fs::path> package = Folder(Application::PackagePath());
    const bool inData = data && Inside(*resolved, *data);
    const bool inPackage = package && Inside(*resolved, *package);
    if (access == Access::Read && !inData && !inPackage)
        Refuse(what, given, *resolved, "outside the data folder and the package folder");
    if (access == Access::Write && inPackage)
        Refuse(what, given, *resolved, "the package folder is read-only");
    if (access == Access::Write && !inData)
        Refuse(what, given, *resolved, "scripts write only inside the data folder");
    if (access == Access::Write && *resolved != *data &&
        DataFolderNames::IsClientState(resolved->lexically_relative(*data).begin()->string()))
        Refuse(what, given, *resolved, "the client keeps this file for itself");
    return *resolved;
}

bool HasScheme(std::string_view address, std::string_view scheme) {
    return address.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), address.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::string ScriptPaths::ResolveForRead(std::string_view path) {
    return Check("path", path, path, Access::Read).string();
}

std::string ScriptPaths::ResolveForWrite(std::string_view path) {
    return Check("path", path, path, Access::Write).string();
}

void ScriptPaths::CheckName(std::string_view name) {
    for (const std::string& folder : {Application::PersistentDataPath(), Application::PackagePath()}) {
        const std::string joined = folder + "/" + std::string(name);
        Check("file name", name, joined, Access::Read);
    }
}

std::string ScriptPaths::ResolveAddress(std::string_view address) {
    if (HasScheme(address, "http://") || HasScheme(address, "https://")) return std::string(address);
    if (!HasScheme(address, "file://"))
        Refuse("address", address, {}, "only http://, https:// and file:/// addresses are allowed");
    const std::optional<std::string> path =
        Bundle::FilePathOf(address.substr(0, address.find_first_of("?#")));
    if (!path) Refuse("address", address, {}, "not a file:/// address of a local path");
    return BundleCache::CanonicalAddress(Check("address", address, *path, Access::Read).string());
}

}  // namespace cs

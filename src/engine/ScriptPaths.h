#pragma once

#include <string>
#include <string_view>

#include "engine/TypeInfo.h"

namespace cs {

// A path or address refused by ScriptPaths. An ArgumentError, so the script
// bridge reports it as a Lua error naming the member ("VarekFile.CreateFile:
// refused path ...").
struct ScriptPathError : ArgumentError {
    using ArgumentError::ArgumentError;
};

// The file-system reach of everything that calls a native member through the
// registry (downloaded scripts above all): the persistent data folder, read and
// write, and the package folder, read only. The registrations of members that
// take a path, a file name or an address pass it through here; native callers
// that call the member directly are not affected.
//
// A path is resolved the way the kernel will follow it: made absolute, every
// symbolic link and ".." of the part that exists resolved (std::filesystem::
// weakly_canonical, repeated until it no longer changes, so a link reached
// only after a ".." of a missing folder is resolved too), the missing rest
// normalised. The resolved path must be one of the folders or lie below it.
class ScriptPaths {
public:
    // The resolved path, inside the data folder or the package folder; throws
    // ScriptPathError otherwise.
    static std::string ResolveForRead(std::string_view path);
    // The resolved path, inside the data folder and not inside the package
    // folder; throws ScriptPathError otherwise.
    static std::string ResolveForWrite(std::string_view path);
    // For members that join a file name to the data folder or the package
    // folder: both joins must resolve inside the folders (a name with "/" or
    // "..", or a link out of a folder, is refused).
    static void CheckName(std::string_view name);
    // The address to request: http:// and https:// unchanged; a file:///
    // address resolved for reading and rebuilt from the resolved path
    // (percent-encoded, so what is read is what was checked; a query or
    // fragment is dropped as curl would). Anything else throws ScriptPathError.
    static std::string ResolveAddress(std::string_view address);
};

}  // namespace cs

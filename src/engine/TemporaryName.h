#pragma once

#include <string>
#include <string_view>

namespace cs {

// The temporary name a durable write uses beside its final path:
// "<finalPath>.tmp-<pid>-<n>", n counting up in this process, so two writers
// (threads or processes) never share one. The file is renamed to finalPath
// once complete; a name of this form left behind belongs to a killed run.
std::string TemporaryName(std::string_view finalPath);

// True when fileName (a name, not a path) has the form TemporaryName gives.
bool IsTemporaryName(std::string_view fileName);

}  // namespace cs

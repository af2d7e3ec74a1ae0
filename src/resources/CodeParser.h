#pragma once

#include <string>
#include <string_view>

#include "engine/Reflect.h"

namespace cs {

// Unpacks code packages: .NET resource files whose byte-array entries are
// code assemblies, each named by one character and the assembly name.
class CodeParser {
    CS_STATIC_CLASS(CodeParser)

    // Writes each assembly of the de-scrambled package cached as
    // targetFileName to the cache as its name without the first character +
    // ".dll" ("xHotFixProject" gives "HotFixProject.dll"), replacing older
    // files; entries whose name contains "_PDB" are skipped. Empty on
    // success, else what was wrong: a missing file, not a resource file, an
    // entry that is not a byte array, that does not name a plain file name
    // or that names the same file as another, or (with ownPrefix) an
    // assembly whose file name does not start with ownPrefix: a sub-game's
    // package may only write its own files, never the lobby's or another
    // sub-game's. A refused package writes nothing.
    static std::string ParserCodeFile(const std::string& targetFileName, std::string_view ownPrefix = {});
};

}  // namespace cs

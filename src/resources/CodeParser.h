#pragma once

#include <string>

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
    // or that names the same file as another. A refused package writes nothing.
    static std::string ParserCodeFile(const std::string& targetFileName);
};

}  // namespace cs

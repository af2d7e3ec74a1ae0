#pragma once

#include <string>

#include "scripthost/ScriptDomain.h"

namespace cs {

// The cached lookup of script methods that adaptors forward to.
class AdaptHelper {
public:
    // One adapted method: looked up on first use, then kept.
    struct AdaptMethod {
        std::string Name;
        int ParamCount = 0;
        ScriptMethodPtr Method;
    };

    // The method for `m` on the script class `type` (inherited methods
    // included); throws std::runtime_error when the class has none.
    static const ScriptMethod& GetMethod(const ScriptDomain& domain, const std::string& type, AdaptMethod& m);
};

}  // namespace cs

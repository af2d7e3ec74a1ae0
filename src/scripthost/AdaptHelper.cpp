/*
 * Finds a script method on first use and keeps it in the caller's AdaptMethod, so later calls skip
 * the lookup by name and parameter count.
 */
#include "scripthost/AdaptHelper.h"

#include <fmt/format.h>

#include <stdexcept>

namespace cs {

const ScriptMethod& AdaptHelper::GetMethod(const ScriptDomain& domain, const std::string& type, AdaptMethod& m) {
    // A filled cache is used whatever `type` says, so one AdaptMethod must serve a single script
    // class.
    if (!m.Method) m.Method = domain.FindMethod(type, m.Name, m.ParamCount);
    if (!m.Method)
        throw std::runtime_error(fmt::format("can't find the method: {0}.{1}:{2}, paramCount={3}", type, m.Name,
                                             domain.NativeBaseOf(type), m.ParamCount));
    return *m.Method;
}

}  // namespace cs

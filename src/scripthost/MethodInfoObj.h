#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "scripthost/ScriptDomain.h"

namespace cs {

// A method paired with its parameter types; a plain record offered to scripts.
class MethodInfoObj : public Object {
    CS_OBJECT(MethodInfoObj)
public:
    MethodInfoObj() = default;
    MethodInfoObj(ScriptMethodPtr method, std::vector<std::string> types)
        : methodInfo(std::move(method)), paramsTypes(std::move(types)) {}

    ScriptMethodPtr methodInfo;
    std::vector<std::string> paramsTypes;
};

}  // namespace cs

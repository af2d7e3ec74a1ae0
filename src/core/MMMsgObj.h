#pragma once

#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

// The bus payload: the instruction names the message within its event
// (area), the value carries its data, the type is a free tag.
class MMMsgObj : public Object {
    CS_OBJECT(MMMsgObj)

    MMMsgObj() = default;
    MMMsgObj(Value value, std::string instructions, std::string type);

    // The empty payload: empty instruction and type, no value.
    static std::shared_ptr<MMMsgObj> Creator();
    static std::shared_ptr<MMMsgObj> Creator(Value paramValue, std::string instructions, std::string type);

    std::string nInstructions;
    Value nValue;
    std::string nType;
};

}  // namespace cs

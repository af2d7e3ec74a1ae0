#pragma once

#include <memory>

#include "core/MMMsgObj.h"
#include "engine/Object.h"

namespace cs {

// A bus delivery kept for a later replay: the payload and its message id.
class MsgCacheObj : public Object {
    CS_OBJECT(MsgCacheObj)

    MsgCacheObj() = default;
    MsgCacheObj(std::shared_ptr<MMMsgObj> mmObj, int mmID);

    std::shared_ptr<MMMsgObj> mmObj;
    int mmID = 0;
};

}  // namespace cs

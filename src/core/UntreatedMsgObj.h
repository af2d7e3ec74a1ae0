#pragma once

#include <memory>
#include <string>

#include "core/MMMsgObj.h"
#include "engine/Object.h"

namespace cs {

// A message waiting in the bus queue for a listener, with the polls it may
// still wait before it is dropped.
class UntreatedMsgObj : public Object {
    CS_OBJECT(UntreatedMsgObj)

    UntreatedMsgObj() = default;
    UntreatedMsgObj(std::string eventName, std::shared_ptr<MMMsgObj> mmObj, int id, int retryCount);

    std::string eventName;
    std::shared_ptr<MMMsgObj> mmObj;
    int id = 0;
    int retryCount = 0;
};

}  // namespace cs

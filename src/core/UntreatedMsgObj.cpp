/*
 * Fills an entry of the bus queue and publishes its fields to scripts.
 */
#include "core/UntreatedMsgObj.h"

#include "engine/Reflect.h"

namespace cs {

// mmObj may be null: a message sent without a payload is queued that way and gets an empty one at
// delivery.
UntreatedMsgObj::UntreatedMsgObj(std::string eventName, std::shared_ptr<MMMsgObj> mmObj, int id,
                                 int retryCount)
    : eventName(std::move(eventName)), mmObj(std::move(mmObj)), id(id), retryCount(retryCount) {}

CS_REFLECT(UntreatedMsgObj, "UntreatedMsgObj", "A bus message waiting in the queue for a listener") {
    t.Base<Object>();
    t.Field("eventName", &UntreatedMsgObj::eventName);
    t.Field("mmObj", &UntreatedMsgObj::mmObj);
    t.Field("id", &UntreatedMsgObj::id);
    t.Field("retryCount", &UntreatedMsgObj::retryCount);
}

}  // namespace cs

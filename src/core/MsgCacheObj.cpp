/*
 * Stores a payload, shared rather than copied, together with its message id, and publishes both to
 * scripts.
 */
#include "core/MsgCacheObj.h"

#include "engine/Reflect.h"

namespace cs {

MsgCacheObj::MsgCacheObj(std::shared_ptr<MMMsgObj> mmObj, int mmID) : mmObj(std::move(mmObj)), mmID(mmID) {}

CS_REFLECT(MsgCacheObj, "MsgCacheObj", "A bus delivery kept for a later replay") {
    t.Base<Object>();
    t.Field("mmObj", &MsgCacheObj::mmObj);
    t.Field("mmID", &MsgCacheObj::mmID);
}

}  // namespace cs

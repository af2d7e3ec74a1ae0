/*
 * Shows scripts the public fields of a delayed action; its position in the dispatcher's active
 * list is not exposed to them.
 */
#include "schedule/DelayParam.h"

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "schedule/DelayMainThread.h"

namespace cs {

CS_REFLECT(DelayParam, "DelayParam", "One delayed action of DelayMainThread") {
    t.Base<Object>();
    t.Field("func", &DelayParam::func);
    t.Field("Time", &DelayParam::Time).Doc("Seconds left");
    t.Field("Parament", &DelayParam::Parament);
    t.Field("Lv", &DelayParam::Lv);
    t.Field("Root", &DelayParam::Root);
    t.Field("Ins", &DelayParam::Ins);
}

}  // namespace cs

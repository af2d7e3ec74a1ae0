/*
 * Makes sure the object has an ILRTAnimEventData component and hands the request to its Init,
 * which does the remaining checks and adds the event.
 */
#include "scripthost/ILRTAnimationEvents.h"

#include <stdexcept>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/motion/Animator.h"
#include "scripthost/ILRTAnimEventData.h"

namespace cs {

void ILRTAnimationEvents::AddEvent(SceneObject* go, Animator* anim, const std::string& clipName, float time,
                                   const Value& param, CallablePtr act, int animIndex) {
    // Tested before the object is touched, so a bad index adds no component; with index 20 even a
    // null `go` gives just the warning.
    if (animIndex < 0 || animIndex >= ILRTAnimEventData::kSlotCount) {
        Log::Warning("ILRTAnimationEvents -> AddEvent >> animIndex: 该参数取值范围是0~19");
        return;
    }
    if (!go) throw std::invalid_argument("ILRTAnimationEvents.AddEvent: no scene object");
    // The component is reused, so all events of one object draw on the same 20 indexes, whatever
    // their clip. One added here stays even if Init then refuses the event.
    auto* data = go->GetComponent<ILRTAnimEventData>();
    if (!data) data = &go->AddComponent<ILRTAnimEventData>();
    data->Init(anim, clipName, time, param, std::move(act), animIndex);
}

CS_REFLECT(ILRTAnimationEvents, "ILRTAnimationEvents",
           "Where scripts ask for animation events on an animated object") {
    t.StaticMethod("AddEvent", &ILRTAnimationEvents::AddEvent)
        .Doc(
            "Adds an event at `time` of `anim`'s clip `clipName` that calls `act` with `param` (an int, "
            "float or string), through the slot of `animIndex` (0..19) of `go`'s ILRTAnimEventData, added "
            "when missing; see ILRTAnimEventData.Init. An index outside 0..19 only logs a warning. A nil "
            "`go`: invalid_argument.");
}

}  // namespace cs

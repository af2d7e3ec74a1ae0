#pragma once

#include <string>

#include "engine/Reflect.h"
#include "engine/Value.h"

namespace cs {

class Animator;
class SceneObject;

// Where scripts ask for animation events: they cannot offer methods for
// clip events themselves, so each event calls a slot of the object's
// ILRTAnimEventData, which calls the script's callback.
class ILRTAnimationEvents {
    CS_STATIC_CLASS(ILRTAnimationEvents)

    // Adds an event at `time` of `anim`'s clip `clipName` that calls `act`
    // with `param` (an int, float or string), through the slot of
    // `animIndex` (0..19) of `go`'s ILRTAnimEventData, added when missing;
    // see ILRTAnimEventData::Init. An index outside 0..19 only logs a
    // warning. A null `go`: std::invalid_argument.
    static void AddEvent(SceneObject* go, Animator* anim, const std::string& clipName, float time,
                         const Value& param, CallablePtr act, int animIndex);
};

}  // namespace cs

#pragma once

#include <map>
#include <string>

#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

class Animator;

// Animation-event slots for scripts, added to an animated object on demand
// (ILRTAnimationEvents.AddEvent). Clip events call slots by name through
// the registry: "AnimEventPointInt0".."AnimEventPointInt19" (one int),
// "AnimEventPointFloat0".."19" (one float), "AnimEventPointString0".."19"
// (one string). The three kinds share the index: each slot calls the
// callback stored under its index in `actionList` with the event's value
// (an Int, Float or String Value). A slot without a callback throws
// std::out_of_range, which the animator logs; the frame goes on.
//
// Callbacks are never removed. `actionList` is not a serialised field:
// scene files cannot hold callbacks, and a copy of the object starts empty.
class ILRTAnimEventData final : public Component {
    CS_OBJECT(ILRTAnimEventData)

    static constexpr int kSlotCount = 20;

    // Adds an event at `time` seconds of the first clip of `anim` named
    // `clipName` that calls the slot of `param`'s kind (Int, Float or
    // String) and `animIndex`, and stores `act` under `animIndex`; when no
    // clip has that name, the callback stays stored and no event is added.
    // An index outside 0..19, a time below 0 or not finite, or a `param` of
    // another kind: a warning, nothing added. A null `anim` or `act`, or an
    // index that already has a callback: std::invalid_argument, nothing added.
    void Init(Animator* anim, const std::string& clipName, float time, const Value& param, CallablePtr act,
              int animIndex);

    std::map<int, CallablePtr> actionList;

private:
    // What every slot does: calls the callback under `animIndex` with `value`.
    void CallSlot(int animIndex, const Value& value);
};

}  // namespace cs

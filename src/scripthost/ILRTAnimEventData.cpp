/*
 * Connects animation events, which call methods by name, to callbacks held by index. Init checks
 * its arguments, stores the callback in `actionList` and adds to the clip an event that carries a
 * slot's method name and the parameter. When the event fires, the registered slot method passes
 * its own index and the event's value to CallSlot, which invokes the stored callback. The names
 * built in Init and those registered at the end must therefore stay identical.
 */
#include "scripthost/ILRTAnimEventData.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/motion/Animator.h"

namespace cs {

namespace {

// The slot name for a parameter's kind, or null for a kind no slot takes.
const char* SlotPrefix(const Value& param) {
    // These prefixes must match the names registered below. An Int parameter 7 with animIndex 3
    // yields the event method "AnimEventPointInt3", which calls the callback under 3 with 7.
    switch (param.GetKind()) {
        case Value::Kind::Int:
            return "AnimEventPointInt";
        case Value::Kind::Float:
            return "AnimEventPointFloat";
        case Value::Kind::String:
            return "AnimEventPointString";
        default:
            return nullptr;
    }
}

}  // namespace

// Every check on the arguments comes before the callback is stored, so a refused call leaves
// `actionList` as it was. A missing clip shows up only afterwards, when the event is added.
void ILRTAnimEventData::Init(Animator* anim, const std::string& clipName, float time, const Value& param,
                             CallablePtr act, int animIndex) {
    const std::string& object = GetSceneObject().GetName();
    if (!anim) throw std::invalid_argument(fmt::format("ILRTAnimEventData.Init on {}: no animator", object));
    if (animIndex < 0 || animIndex >= kSlotCount) {
        Log::Warning(fmt::format("ILRTAnimEventData.Init on {}: animIndex {} is outside 0~19; no event added",
                                 object, animIndex));
        return;
    }
    // The finite test is needed beside the comparison: NaN < 0 is false, so NaN would otherwise
    // pass, as would positive infinity.
    if (!std::isfinite(time) || time < 0) {
        Log::Warning(fmt::format("ILRTAnimEventData.Init on {}: time {} is not a clip time; no event added",
                                 object, time));
        return;
    }
    // An event without a slot would call nothing, and the engine cannot copy
    // or save a clip holding an event without a method name: none is added.
    const char* prefix = SlotPrefix(param);
    if (!prefix) {
        Log::Warning(fmt::format(
            "ILRTAnimEventData.Init on {}: param of kind {} is not an int, float or string; no event added",
            object, param.KindName()));
        return;
    }
    if (!act)
        throw std::invalid_argument(
            fmt::format("ILRTAnimEventData.Init on {}: no callback for animIndex {}", object, animIndex));
    // emplace does not overwrite, so an index can be taken once per component. The kinds share the
    // indexes: after an Int event at 3, a String event at 3 throws too.
    if (!actionList.emplace(animIndex, std::move(act)).second)
        throw std::invalid_argument(fmt::format(
            "ILRTAnimEventData.Init on {}: animIndex {} already has a callback", object, animIndex));
    // When the clip is missing the index stays taken, so a second try with the same index throws
    // and needs another one.
    if (!anim->AddEvent(clipName, AnimationEvent{time, fmt::format("{}{}", prefix, animIndex), param}))
        Log::Warning(
            fmt::format("ILRTAnimEventData.Init on {}: the animator of {} has no clip {}; no event added",
                        object, anim->GetSceneObject().GetName(), clipName));
}

void ILRTAnimEventData::CallSlot(int animIndex, const Value& value) {
    const auto it = actionList.find(animIndex);
    // Reached when a slot is called whose index Init never filled, for example on a copied object,
    // whose list starts empty.
    if (it == actionList.end() || !it->second)
        throw std::out_of_range(fmt::format("no callback under animIndex {}", animIndex));
    // A copy: the callback may add events, and so callbacks, to this component.
    const CallablePtr callback = it->second;
    const Value args[] = {value};
    callback->Invoke(args);
}

// `actionList` as a read-only map from the index in decimal to the callback.
CS_REFLECT(ILRTAnimEventData, "ILRTAnimEventData", "Animation-event slots that call scripts' callbacks") {
    t.Base<Component>();
    t.Property("actionList", [](const ILRTAnimEventData& self) {
        // Built anew on each read, so editing the result leaves `actionList` unchanged. Index 3
        // appears under the key "3".
        Map callbacks;
        for (const auto& [index, callback] : self.actionList)
            callbacks.emplace(std::to_string(index), Value(callback));
        return Value::MakeMap(std::move(callbacks));
    });
    t.Method("Init", &ILRTAnimEventData::Init)
        .Doc(
            "Adds an event at `time` seconds of the first clip of `anim` named `clipName` that calls the "
            "slot of `param`'s kind (Int, Float or String) and `animIndex`, and stores `act` under "
            "`animIndex`; when no clip has that name, the callback stays stored and no event is added. An "
            "index outside 0..19, a time below 0 or not finite, or a `param` of another kind: a warning, "
            "nothing added. A nil `anim` or `act`, or an index that already has a callback: "
            "invalid_argument, nothing added.");
    // Registers 60 methods, three kinds for each of the 20 indexes. The lambdas capture `i` by
    // value because they are called long after the loop has ended.
    for (int i = 0; i < kSlotCount; ++i) {
        t.Method(fmt::format("AnimEventPointInt{}", i),
                 [i](ILRTAnimEventData& self, int64_t value) { self.CallSlot(i, Value(value)); });
        t.Method(fmt::format("AnimEventPointFloat{}", i),
                 [i](ILRTAnimEventData& self, double value) { self.CallSlot(i, Value(value)); });
        t.Method(fmt::format("AnimEventPointString{}", i), [i](ILRTAnimEventData& self, std::string value) {
            self.CallSlot(i, Value(std::move(value)));
        });
    }
}

}  // namespace cs

#pragma once

#include <string>
#include <vector>

#include "engine/ValueConv.h"
#include "engine/motion/AnimationCurve.h"
#include "engine/motion/AnimationEvent.h"

namespace cs {

// One named animation of an Animator: a length in seconds, whether it
// loops, float curves and timed events (sorted by time). A clip with a
// `trigger` starts when that trigger of its animator is set.
//
// As data: {name, length, loop?, trigger?, curves?: [...], events?: [...]}.
struct AnimationClip {
    std::string name;
    float length = 0;
    bool loop = false;
    std::string trigger;
    std::vector<AnimationCurve> curves;
    std::vector<AnimationEvent> events;
};

template <>
struct ValueConv<AnimationClip> {
    static const char* Name() { return "AnimationClip"; }
    static std::string ScriptType() { return "table"; }
    static Value To(const AnimationClip& c);
    static bool From(const Value& v, AnimationClip& out, std::string& error);
};

}  // namespace cs

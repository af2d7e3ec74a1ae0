#pragma once

#include <string>

#include "engine/Value.h"
#include "engine/ValueConv.h"

namespace cs {

// A call made when an animation clip's time crosses `time`: the method named
// `function` on every component of the animated object that has one, with
// `parameter` (nil: no argument; else one int, float or string).
//
// As data: {time, function, intParameter | floatParameter | stringParameter},
// at most one parameter key.
struct AnimationEvent {
    float time = 0;
    std::string function;
    Value parameter;
};

template <>
struct ValueConv<AnimationEvent> {
    static const char* Name() { return "AnimationEvent"; }
    static std::string ScriptType() { return "table"; }
    static Value To(const AnimationEvent& e);
    static bool From(const Value& v, AnimationEvent& out, std::string& error);
};

}  // namespace cs

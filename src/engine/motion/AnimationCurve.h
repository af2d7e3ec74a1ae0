#pragma once

#include <string>
#include <vector>

#include "engine/ValueConv.h"

namespace cs {

// Keyframes on one float member (field or property) of a component of the
// animated object, found by its registered type name. Between keys the
// value is linear; before the first and after the last it holds.
//
// As data: {component: "Image", property: "alpha", keys: [[0, 0], [0.3, 1]]}.
struct AnimationCurve {
    struct Key {
        float time = 0;
        float value = 0;
    };
    std::string component;
    std::string property;
    std::vector<Key> keys;  // ascending time

    float Evaluate(float time) const;
};

template <>
struct ValueConv<AnimationCurve> {
    static const char* Name() { return "AnimationCurve"; }
    static std::string ScriptType() { return "table"; }
    static Value To(const AnimationCurve& c);
    static bool From(const Value& v, AnimationCurve& out, std::string& error);
};

}  // namespace cs

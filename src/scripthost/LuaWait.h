#pragma once

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

// What a script routine yields to wait for something other than a frame or
// a number of seconds: Wait.Seconds(s), Wait.NextFrame(), Wait.EndOfFrame(),
// Wait.Until(fn) (fn is called every frame until it returns a true value).
// Registered as the native type "Wait"; RoutineAdapter::Run interprets it.
class LuaWait final : public Object {
    CS_OBJECT(LuaWait)

    enum class Kind { NextFrame, Seconds, EndOfFrame, Until };

    LuaWait() = default;
    LuaWait(Kind kind, double seconds, CallablePtr condition)
        : kind(kind), seconds(seconds), condition(std::move(condition)) {}

    Kind kind = Kind::NextFrame;
    double seconds = 0;
    CallablePtr condition;
};

}  // namespace cs

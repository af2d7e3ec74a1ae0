#pragma once

#include "engine/Object.h"
#include "engine/Routine.h"

namespace cs {

// A routine held as a value: what a member that makes a routine returns
// (CoroutineTools.FadeInAnim) and what members that run one take
// (GodGame.UseIEnum, DelayMainThread.AgentStartCoroutine,
// ILRTSetup.ExecuteCoroutine). A script routine (RoutineAdapter) is one too.
class RoutineRecord : public Object {
    CS_OBJECT(RoutineRecord)

    RoutineRecord() = default;
    explicit RoutineRecord(Routine routine) : _routine(std::move(routine)) {}

    // The routine to start. A native routine runs once: it is handed out the
    // first time, and later takes give an empty routine (which starts nothing).
    virtual Routine Take() { return std::move(_routine); }

private:
    Routine _routine;
};

}  // namespace cs

/*
 * Offers scripts the functions that build wait records. Creating one waits for nothing; the pause
 * begins when a routine yields it.
 */
#include "scripthost/LuaWait.h"

#include <memory>

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(
    LuaWait, "Wait",
    "What a routine yields to wait: Wait.Seconds(s), Wait.NextFrame(), Wait.EndOfFrame(), Wait.Until(fn)") {
    t.Base<Object>();
    // The number is stored as given; RoutineAdapter::Run treats negative or non-finite seconds as
    // zero.
    t.StaticMethod("Seconds", [](double seconds) {
         return std::make_shared<LuaWait>(Kind::Seconds, seconds, nullptr);
     }).Doc("Waits that many seconds of frame time", {"seconds"});
    t.StaticMethod("NextFrame", [] {
         return std::make_shared<LuaWait>(Kind::NextFrame, 0.0, nullptr);
     }).Doc("Waits for the next frame");
    t.StaticMethod("EndOfFrame", [] {
         return std::make_shared<LuaWait>(Kind::EndOfFrame, 0.0, nullptr);
     }).Doc("Waits for the end of this frame, after every LateUpdate");
    t.StaticMethod("Until", [](CallablePtr condition) {
         // Refused here because the condition is later invoked without a null check.
         if (!condition) throw ArgumentError("Wait.Until needs a function");
         return std::make_shared<LuaWait>(Kind::Until, 0.0, std::move(condition));
     }).Doc("Waits for the first frame in which condition() returns a true value", {"condition"});
}

}  // namespace cs

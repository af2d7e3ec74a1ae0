/*
 * Lets scripts call Pot with any address and value; both arguments are ignored and nothing
 * changes.
 */
#include "schedule/CallPoint.h"

#include "engine/Reflect.h"

namespace cs {

void CallPoint::Pot(const std::string& /*url*/, const Value& /*type*/) {}

CS_REFLECT(CallPoint, "CallPoint", "Takes a script's call point report (does nothing with it)") {
    t.Base<Component>();
    t.Method("Pot", &CallPoint::Pot).Args({"url", "type"});
}

}  // namespace cs

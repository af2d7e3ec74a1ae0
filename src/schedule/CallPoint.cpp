#include "schedule/CallPoint.h"

#include "engine/Reflect.h"

namespace cs {

void CallPoint::Pot(const std::string& /*url*/, const Value& /*type*/) {}

CS_REFLECT(CallPoint, "CallPoint") {
    t.Base<Component>();
    t.Method("Pot", &CallPoint::Pot);
}

}  // namespace cs

#include "engine/RoutineRecord.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(RoutineRecord, "RoutineRecord") {
    t.Base<Object>();
}

}  // namespace cs

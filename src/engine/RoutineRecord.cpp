/*
 * Registers RoutineRecord with reflection, with Object as its base.
 */
#include "engine/RoutineRecord.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(RoutineRecord, "RoutineRecord",
           "A routine held as a value, which members that run routines take") {
    t.Base<Object>();
}

}  // namespace cs

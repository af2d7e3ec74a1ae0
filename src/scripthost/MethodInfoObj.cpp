/*
 * Registers the record with reflection, exposing its parameter type names to scripts.
 */
#include "scripthost/MethodInfoObj.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(MethodInfoObj, "MethodInfoObj", "A method paired with its parameter types") {
    t.Field("paramsTypes", &MethodInfoObj::paramsTypes);
}

}  // namespace cs

#include "scripthost/MethodInfoObj.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(MethodInfoObj, "MethodInfoObj") {
    t.Field("paramsTypes", &MethodInfoObj::paramsTypes);
}

}  // namespace cs

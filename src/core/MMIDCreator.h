#pragma once

#include "engine/Reflect.h"

namespace cs {

// Message ids for scripts: 0, 1, ..., 2147483645, then 0 again.
class MMIDCreator {
    CS_STATIC_CLASS(MMIDCreator)

    static inline int golbalID = 0;

    static int CreatorMMID();
};

}  // namespace cs

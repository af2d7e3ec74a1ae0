#pragma once

#include <string>
#include <vector>

#include "engine/Object.h"

namespace cs {

// Chinese surnames for generated player names.
class AutoName : public Object {
    CS_OBJECT(AutoName)

    AutoName();

    // 524 surnames: 443 one-character ones in the order of the Hundred Family
    // Surnames, then 81 two-character ones. "郁", "阎", "后", "赫连" and "闻人"
    // occur twice.
    std::vector<std::string> Xing;
};

}  // namespace cs

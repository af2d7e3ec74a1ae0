#include "core/MMIDCreator.h"

#include "engine/Reflect.h"

namespace cs {

int MMIDCreator::CreatorMMID() {
    // Wraps one below the largest int; also restarts from a value set past it.
    if (golbalID >= 2147483646) golbalID = 0;
    return golbalID++;
}

CS_REFLECT(MMIDCreator, "MMIDCreator", "Message ids for scripts, counting up and wrapping to 0") {
    t.StaticField("golbalID", &MMIDCreator::golbalID);
    t.StaticMethod("CreatorMMID", &MMIDCreator::CreatorMMID);
}

}  // namespace cs

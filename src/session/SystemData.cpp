/*
 * Registers both volume fields with the reflection layer under their C++ names.
 */
#include "session/SystemData.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(SystemData, "SystemData", "The audio settings (0 to 1)") {
    t.Base<Object>();
    t.Field("BGMVolume", &SystemData::BGMVolume);
    t.Field("SEVolume", &SystemData::SEVolume);
}

}  // namespace cs

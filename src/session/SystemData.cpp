#include "session/SystemData.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(SystemData, "SystemData") {
    t.Base<Object>();
    t.Field("BGMVolume", &SystemData::BGMVolume);
    t.Field("SEVolume", &SystemData::SEVolume);
}

}  // namespace cs

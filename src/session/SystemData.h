#pragma once

#include "engine/Object.h"

namespace cs {

// The audio settings (0 to 1). Starts at full volume; the audio manager
// loads and stores the persistent values, this record never does.
class SystemData : public Object {
    CS_OBJECT(SystemData)

    float BGMVolume = 1;
    float SEVolume = 1;
};

}  // namespace cs

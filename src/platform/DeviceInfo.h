#pragma once

#include "engine/Component.h"

namespace cs {

// Writes the device report to the log at its first frame: the device, its
// memory and system, the graphics facts the renderer gives, the gyroscope
// and the audio output, one line each.
class DeviceInfo final : public Component {
    CS_OBJECT(DeviceInfo)

    void Start() override;
};

}  // namespace cs

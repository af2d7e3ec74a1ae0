#pragma once

#include <functional>

#include "engine/Component.h"
#include "platform/BatteryStatus.h"

namespace cs {

// Watches the battery: every _timeInterval seconds it reads the level and
// status from the platform and, when the pair differs from the one reported
// last (at first: 0 and unknown), calls OnBatteryUpdate with it. A reading
// without a battery (a negative level) is no reading: nothing is reported
// and the last pair stays. One monitor per component, from its first frame
// until it is destroyed. Main thread only.
class BatteryUtils final : public Component {
    CS_OBJECT(BatteryUtils)

    void Start() override;

    float _timeInterval = 1;
    float _batteryLevel = 0;
    float _prevBatteryLevel = 0;
    BatteryStatus _batteryStatus = BatteryStatus::Unknown;
    BatteryStatus _prevBatteryStatus = BatteryStatus::Unknown;
    std::function<void(float, BatteryStatus)> OnBatteryUpdate;

private:
    Routine Monitor();
    void Read();

    RoutineId _monitor = 0;
};

}  // namespace cs

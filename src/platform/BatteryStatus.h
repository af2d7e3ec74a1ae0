#pragma once

namespace cs {

// The charging state as the platform reports it.
enum class BatteryStatus { Unknown = 0, Charging = 1, Discharging = 2, NotCharging = 3, Full = 4 };

// One reading: the level from 0 to 1, negative when the platform cannot tell
// (no battery), and the status.
struct BatteryReading {
    float level = -1;
    BatteryStatus status = BatteryStatus::Unknown;

    bool HasBattery() const { return level >= 0; }
    friend bool operator==(const BatteryReading&, const BatteryReading&) = default;
};

const char* BatteryStatusName(BatteryStatus status);

}  // namespace cs

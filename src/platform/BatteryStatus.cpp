/*
 * Turns a battery status into lower-case English text.
 */
#include "platform/BatteryStatus.h"

namespace cs {

const char* BatteryStatusName(BatteryStatus status) {
    switch (status) {
        case BatteryStatus::Unknown:
            return "unknown";
        case BatteryStatus::Charging:
            return "charging";
        case BatteryStatus::Discharging:
            return "discharging";
        case BatteryStatus::NotCharging:
            return "not charging";
        case BatteryStatus::Full:
            return "full";
    }
    // Reached by a number outside the enum; without a default, compilers can warn about an
    // unhandled status.
    return "unknown";
}

}  // namespace cs

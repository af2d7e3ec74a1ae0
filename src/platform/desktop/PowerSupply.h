#pragma once

#include <string>

#include "platform/BatteryStatus.h"

namespace cs {

// The battery as Linux's power-supply class tells it: every entry of
// `root` (normally /sys/class/power_supply) whose "type" is "Battery" and
// that is present. The level is the capacity-weighted mean of their
// "capacity" percentages (energy_full or charge_full as weights, when every
// battery has one), as a fraction; the status is charging when any battery
// charges, else discharging when any discharges, else full when all are
// full, else not charging when any says so, else unknown. No battery (or a
// folder that cannot be read) gives level -1 and unknown. Files are small
// and read with a size bound; a value that is not a whole number is skipped.
BatteryReading ReadPowerSupply(const std::string& root);

}  // namespace cs

#pragma once

#include <memory>
#include <string>

namespace cs {

class NativeObject;

// The tools class's battery and Wi-Fi answers: the text before the first
// "|" as a decimal integer (surrounding spaces allowed); an empty answer or
// none is 0. Anything else throws std::invalid_argument naming the answer.
int LeadingInteger(const std::string& answer);

// Calls "MonitorBatteryState" and "ObtainWifiInfo" with the activity and
// stores each answer's reading; nothing when either object is missing. A
// failed call or an answer that is not a number throws (std::runtime_error,
// std::invalid_argument): it reaches the caller, and a reading taken before
// it stays.
void ReadBatteryAndWifi(NativeObject* tools, const std::shared_ptr<NativeObject>& activity,
                        int& batteryPercent, int& wifiLevel);

// "copyTextToClipboard" with the activity and the text; false when either
// object is missing or the call fails (with a warning).
bool CopyToClipboard(NativeObject* tools, const std::shared_ptr<NativeObject>& activity,
                     const std::string& text);

}  // namespace cs

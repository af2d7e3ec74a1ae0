/*
 * Polls the battery from a routine that Start launches: each pass reads the platform, compares the
 * pair with the last one reported, calls the handler on a difference and then sleeps.
 */
#include "platform/BatteryUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "platform/NativePlatform.h"

namespace cs {

void BatteryUtils::Start() {
    // A second Start while the routine lives must not add another monitor.
    if (_monitor && Engine::Current().Routines().IsRunning(_monitor)) return;
    _monitor = StartRoutine(Monitor());
}

void BatteryUtils::Read() {
    const BatteryReading reading = NativePlatform::Current().Battery();
    _batteryLevel = reading.level;
    _batteryStatus = reading.status;
    // The current fields already show the negative level here; the reported pair is untouched, so
    // an unchanged battery coming back causes no call.
    if (!reading.HasBattery()) return;
    if (_batteryLevel == _prevBatteryLevel && _batteryStatus == _prevBatteryStatus) return;
    // Stored before the call, so a handler that throws is not called again for the same pair.
    _prevBatteryLevel = _batteryLevel;
    _prevBatteryStatus = _batteryStatus;
    if (!OnBatteryUpdate) return;
    try {
        OnBatteryUpdate(_batteryLevel, _batteryStatus);
    } catch (const std::exception& e) {
        Log::Exception(fmt::format("BatteryUtils.OnBatteryUpdate: {}", e.what()));
    }
}

Routine BatteryUtils::Monitor() {
    for (;;) {
        Read();
        // Worked out on every pass, so a new interval counts after the current wait: -2 becomes 0
        // and waits one frame, NaN or infinity becomes 1 second.
        const float wait = std::isfinite(_timeInterval) ? std::max(_timeInterval, 0.0f) : 1.0f;
        if (wait > 0)
            co_await Seconds(wait);
        else
            co_await NextFrame();
    }
}

CS_REFLECT(BatteryUtils, "BatteryUtils", "Watches the battery and calls OnBatteryUpdate when its level or status changes") {
    t.Base<Component>();
    t.Field("_timeInterval", &BatteryUtils::_timeInterval).Doc("Seconds between readings");
    t.Field("_batteryLevel", &BatteryUtils::_batteryLevel).Doc("Battery level at the last reading");
    t.Field("_prevBatteryLevel", &BatteryUtils::_prevBatteryLevel).Doc("Battery level last reported");
    t.Field("_batteryStatus", &BatteryUtils::_batteryStatus).Doc("Battery status at the last reading");
    t.Field("_prevBatteryStatus", &BatteryUtils::_prevBatteryStatus).Doc("Battery status last reported");
    t.Property(
        "OnBatteryUpdate", [](const BatteryUtils& b) { return b.OnBatteryUpdate; },
        [](BatteryUtils& b, std::function<void(float, BatteryStatus)> f) {
            b.OnBatteryUpdate = std::move(f);
        }).Doc("Called with the level and status when either changes");
}

}  // namespace cs

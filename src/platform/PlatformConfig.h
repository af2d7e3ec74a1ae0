#pragma once

#include <string>
#include <vector>

namespace cs {

// The kinds of answer a simulated SDK call gives.
enum class SimulatedResult { Success, Cancel, Failure };

// "success", "cancel" or "failure"; false for anything else.
bool ParseSimulatedResult(const std::string& text, SimulatedResult& result);
const char* SimulatedResultName(SimulatedResult result);

// The platform layer's settings, process-wide: the outside SDKs' keys (a
// port's platform reads them too) and how the desktop platform answers.
// PlatformSettings (a scene component) fills it in from its fields; tests
// set it directly. Main thread only.
struct PlatformConfig {
    static PlatformConfig& Current();

    // The attribution SDK's app token; empty: none configured.
    std::string attributionAppToken;

    // Desktop: seconds from a call to its simulated answer.
    float resultDelay = 0.5f;
    SimulatedResult socialInitResult = SimulatedResult::Success;
    SimulatedResult loginResult = SimulatedResult::Success;
    SimulatedResult shareResult = SimulatedResult::Success;
    SimulatedResult payResult = SimulatedResult::Success;
    SimulatedResult trackResult = SimulatedResult::Success;
    // What a successful simulated login reports; empty open id and nick name:
    // taken from the device (its identifier's first 16 digits, its name).
    std::string loginOpenID;
    std::string loginNickName;
    std::string loginHeadImgUrl;
    std::string loginSex = "0";
    // "openid|roomid|token": a room invitation the app was opened with,
    // reported once the callback object is named. Empty: none.
    std::string launchInvitation;
    // The push registration id; empty: taken from the device identifier.
    std::string pushRegistrationId;
    // Notifications ("title|content") the push simulator receives after start,
    // one per resultDelay.
    std::vector<std::string> pushNotifications;
    std::string attributionTracker = "Organic";
    // A deferred deep link reported after the attribution start; empty: none.
    std::string deferredDeeplink;
    // Where the desktop reads the battery and the Wi-Fi signal.
    std::string powerSupplyRoot = "/sys/class/power_supply";
    std::string wirelessStats = "/proc/net/wireless";
};

}  // namespace cs

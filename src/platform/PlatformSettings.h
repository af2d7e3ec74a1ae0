#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"

namespace cs {

// The platform layer's settings as scene fields (so --set and settings files
// reach them): copied into PlatformConfig::Current() when the component
// wakes. A result field that is not "success", "cancel" or "failure" is a
// warning and keeps the value before.
class PlatformSettings final : public Component {
    CS_OBJECT(PlatformSettings)

    void Awake() override;

    std::string _attributionAppToken;
    float _resultDelay = 0.5f;
    std::string _socialInitResult = "success";
    std::string _loginResult = "success";
    std::string _shareResult = "success";
    std::string _payResult = "success";
    std::string _trackResult = "success";
    std::string _loginOpenID;
    std::string _loginNickName;
    std::string _loginHeadImgUrl;
    std::string _loginSex = "0";
    std::string _launchInvitation;
    std::string _pushRegistrationId;
    std::vector<std::string> _pushNotifications;
    std::string _attributionTracker = "Organic";
    std::string _deferredDeeplink;
    std::string _powerSupplyRoot = "/sys/class/power_supply";
    std::string _wirelessStats = "/proc/net/wireless";
};

}  // namespace cs

#include "platform/PlatformSettings.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "platform/PlatformConfig.h"

namespace cs {

namespace {

void TakeResult(const char* field, const std::string& text, SimulatedResult& target) {
    if (!ParseSimulatedResult(text, target))
        Log::Warning(fmt::format("PlatformSettings.{}: \"{}\" is not success, cancel or failure; {} kept",
                                 field, text, SimulatedResultName(target)));
}

}  // namespace

bool ParseSimulatedResult(const std::string& text, SimulatedResult& result) {
    if (text == "success")
        result = SimulatedResult::Success;
    else if (text == "cancel")
        result = SimulatedResult::Cancel;
    else if (text == "failure")
        result = SimulatedResult::Failure;
    else
        return false;
    return true;
}

const char* SimulatedResultName(SimulatedResult result) {
    switch (result) {
        case SimulatedResult::Success:
            return "success";
        case SimulatedResult::Cancel:
            return "cancel";
        case SimulatedResult::Failure:
            return "failure";
    }
    return "failure";
}

PlatformConfig& PlatformConfig::Current() {
    static PlatformConfig config;
    return config;
}

void PlatformSettings::Awake() {
    PlatformConfig& c = PlatformConfig::Current();
    c.attributionAppToken = _attributionAppToken;
    if (std::isfinite(_resultDelay) && _resultDelay >= 0)
        c.resultDelay = _resultDelay;
    else
        Log::Warning(fmt::format("PlatformSettings._resultDelay: {} is not a delay; {} kept", _resultDelay,
                                 c.resultDelay));
    TakeResult("_socialInitResult", _socialInitResult, c.socialInitResult);
    TakeResult("_loginResult", _loginResult, c.loginResult);
    TakeResult("_shareResult", _shareResult, c.shareResult);
    TakeResult("_payResult", _payResult, c.payResult);
    TakeResult("_trackResult", _trackResult, c.trackResult);
    c.loginOpenID = _loginOpenID;
    c.loginNickName = _loginNickName;
    c.loginHeadImgUrl = _loginHeadImgUrl;
    c.loginSex = _loginSex;
    c.launchInvitation = _launchInvitation;
    c.pushRegistrationId = _pushRegistrationId;
    c.pushNotifications = _pushNotifications;
    c.attributionTracker = _attributionTracker;
    c.deferredDeeplink = _deferredDeeplink;
    c.powerSupplyRoot = _powerSupplyRoot;
    c.wirelessStats = _wirelessStats;
}

CS_REFLECT(PlatformSettings, "PlatformSettings") {
    t.Base<Component>();
    t.Field("_attributionAppToken", &PlatformSettings::_attributionAppToken);
    t.Field("_resultDelay", &PlatformSettings::_resultDelay);
    t.Field("_socialInitResult", &PlatformSettings::_socialInitResult);
    t.Field("_loginResult", &PlatformSettings::_loginResult);
    t.Field("_shareResult", &PlatformSettings::_shareResult);
    t.Field("_payResult", &PlatformSettings::_payResult);
    t.Field("_trackResult", &PlatformSettings::_trackResult);
    t.Field("_loginOpenID", &PlatformSettings::_loginOpenID);
    t.Field("_loginNickName", &PlatformSettings::_loginNickName);
    t.Field("_loginHeadImgUrl", &PlatformSettings::_loginHeadImgUrl);
    t.Field("_loginSex", &PlatformSettings::_loginSex);
    t.Field("_launchInvitation", &PlatformSettings::_launchInvitation);
    t.Field("_pushRegistrationId", &PlatformSettings::_pushRegistrationId);
    t.Field("_pushNotifications", &PlatformSettings::_pushNotifications);
    t.Field("_attributionTracker", &PlatformSettings::_attributionTracker);
    t.Field("_deferredDeeplink", &PlatformSettings::_deferredDeeplink);
    t.Field("_powerSupplyRoot", &PlatformSettings::_powerSupplyRoot);
    t.Field("_wirelessStats", &PlatformSettings::_wirelessStats);
}

}  // namespace cs

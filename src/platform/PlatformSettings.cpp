/*
 * Copies the fields of a scene component into the one process-wide PlatformConfig when the
 * component wakes, and converts between result words and SimulatedResult. The delay and the result
 * words are checked first, and a bad one leaves the config's present value; the other fields are
 * copied as they are. The config is shared, so the last component to wake decides, and a field
 * changed after Awake does not reach the config by itself.
 */
#include "platform/PlatformSettings.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "platform/PlatformConfig.h"

namespace cs {

namespace {

// Relies on ParseSimulatedResult leaving its target alone on failure: the warning can then name
// the value still in force. With the text "abort" and a target of Cancel it reports "cancel kept".
void TakeResult(const char* field, const std::string& text, SimulatedResult& target) {
    if (!ParseSimulatedResult(text, target))
        Log::Warning(fmt::format("PlatformSettings.{}: \"{}\" is not success, cancel or failure; {} kept",
                                 field, text, SimulatedResultName(target)));
}

}  // namespace

// The match is exact, so "Success" or "cancel " returns false, and `result` is written only on a
// match.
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
    // Reached only by a value outside the three enumerators, such as one made by a cast; the
    // function still returns a valid text.
    return "failure";
}

PlatformConfig& PlatformConfig::Current() {
    // Built with its default values on the first call, so the config can be read before any
    // PlatformSettings has woken.
    static PlatformConfig config;
    return config;
}

void PlatformSettings::Awake() {
    PlatformConfig& c = PlatformConfig::Current();
    c.attributionAppToken = _attributionAppToken;
    // Zero is accepted. NaN, infinity and negative numbers are refused; the finiteness test is
    // needed because infinity alone would pass the comparison with 0.
    if (std::isfinite(_resultDelay) && _resultDelay >= 0)
        c.resultDelay = _resultDelay;
    else
        Log::Warning(fmt::format("PlatformSettings._resultDelay: {} is not a delay; {} kept", _resultDelay,
                                 c.resultDelay));
    // Each word is judged by itself: a bad login result does not stop the share result after it
    // from being taken. The first argument only names the field in the warning.
    TakeResult("_socialInitResult", _socialInitResult, c.socialInitResult);
    TakeResult("_loginResult", _loginResult, c.loginResult);
    TakeResult("_shareResult", _shareResult, c.shareResult);
    TakeResult("_payResult", _payResult, c.payResult);
    TakeResult("_trackResult", _trackResult, c.trackResult);
    // From here on an empty text is copied too, so it clears what an earlier component had set.
    c.loginOpenID = _loginOpenID;
    c.loginNickName = _loginNickName;
    c.loginHeadImgUrl = _loginHeadImgUrl;
    c.loginSex = _loginSex;
    c.launchInvitation = _launchInvitation;
    c.pushRegistrationId = _pushRegistrationId;
    // The list replaces the former one; it is not appended to it.
    c.pushNotifications = _pushNotifications;
    c.attributionTracker = _attributionTracker;
    c.deferredDeeplink = _deferredDeeplink;
    c.powerSupplyRoot = _powerSupplyRoot;
    c.wirelessStats = _wirelessStats;
}

// The names keep their leading underscore, matching the ones Awake prints in its warnings. A field
// added to the component needs a line here to be reachable by name and a line in Awake to reach
// the config.
CS_REFLECT(PlatformSettings, "PlatformSettings", "The platform layer's settings, applied when it wakes (results are \"success\", \"cancel\" or \"failure\")") {
    t.Base<Component>();
    t.Field("_attributionAppToken", &PlatformSettings::_attributionAppToken).Doc("The attribution SDK's app token");
    t.Field("_resultDelay", &PlatformSettings::_resultDelay).Doc("Seconds before a desktop stand-in SDK answers");
    t.Field("_socialInitResult", &PlatformSettings::_socialInitResult).Doc("How the stand-in social SDK's start ends");
    t.Field("_loginResult", &PlatformSettings::_loginResult).Doc("How a stand-in social login ends");
    t.Field("_shareResult", &PlatformSettings::_shareResult).Doc("How a stand-in share ends");
    t.Field("_payResult", &PlatformSettings::_payResult).Doc("How a stand-in payment ends");
    t.Field("_trackResult", &PlatformSettings::_trackResult).Doc("How a stand-in attribution event ends");
    t.Field("_loginOpenID", &PlatformSettings::_loginOpenID).Doc("The social id a stand-in login gives");
    t.Field("_loginNickName", &PlatformSettings::_loginNickName).Doc("The nickname a stand-in login gives");
    t.Field("_loginHeadImgUrl", &PlatformSettings::_loginHeadImgUrl).Doc("The avatar address a stand-in login gives");
    t.Field("_loginSex", &PlatformSettings::_loginSex).Doc("The sex a stand-in login gives");
    t.Field("_launchInvitation", &PlatformSettings::_launchInvitation).Doc("The invitation the app is launched with (empty: none)");
    t.Field("_pushRegistrationId", &PlatformSettings::_pushRegistrationId).Doc("The push registration id");
    t.Field("_pushNotifications", &PlatformSettings::_pushNotifications).Doc("Push notifications delivered at start");
    t.Field("_attributionTracker", &PlatformSettings::_attributionTracker).Doc("The attribution tracker's name");
    t.Field("_deferredDeeplink", &PlatformSettings::_deferredDeeplink).Doc("The deferred deep link (empty: none)");
    t.Field("_powerSupplyRoot", &PlatformSettings::_powerSupplyRoot).Doc("Folder the battery level is read from");
    t.Field("_wirelessStats", &PlatformSettings::_wirelessStats).Doc("File the Wi-Fi level is read from");
}

}  // namespace cs

/*
 * Bridges scripts to the phone by fetching the platform's tools object, activity and SDKs from
 * NativePlatform and turning their answers into plain values, log lines and callbacks. The tools
 * object and activity are fetched once, when the instance is made, whereas the SDKs are looked up
 * at the time of use and may be absent, in which case the call ends early. Init comes before the
 * social SDK's completion callback, and the attribution SDK is started separately with an app
 * token. The reflection block at the end gives scripts their names for all this.
 */
#include "platform/AndroidJavaTools.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "platform/NativePlatform.h"
#include "platform/PlatformConfig.h"
#include "platform/SecretText.h"
#include "platform/ToolsClassAnswers.h"

namespace cs {

namespace {

// Returns the slot by reference so that Ins can fill it and ResetForTests can empty it. There is
// no lock around either, which is why callers stay on the main thread.
std::shared_ptr<AndroidJavaTools>& Instance() {
    static std::shared_ptr<AndroidJavaTools> ins;
    return ins;
}

std::string TextForm(const std::shared_ptr<NativeObject>& o) {
    return o ? o->ToString() : "null";
}

// An absent value prints nothing, so the log shows just what the SDK gave; a value that is present
// but empty still prints its label.
void Line(const char* label, const std::optional<std::string>& value) {
    if (value) Log::Info(std::string(label) + *value);
}

// Session results are logged with withEvent false, since the event token and callback id belong to
// events.
void TrackingLines(const TrackingResult& r, bool withEvent) {
    Line("Message: ", r.message);
    Line("Timestamp: ", r.timestamp);
    Line("Adid: ", r.adid);
    if (withEvent) {
        Line("EventToken: ", r.eventToken);
        Line("CallbackId: ", r.callbackId);
    }
    Line("JsonResponse: ", r.jsonResponse);
}

void AttributionLines(const AttributionInfo& a) {
    Line("Tracker name: ", a.trackerName);
    Line("Tracker token: ", a.trackerToken);
    Line("Network: ", a.network);
    Line("Campaign: ", a.campaign);
    Line("Adgroup: ", a.adgroup);
    Line("Creative: ", a.creative);
    Line("Click label: ", a.clickLabel);
    Line("ADID: ", a.adid);
}

// The handlers capture nothing, so the SDK may hold them for as long as it likes, even after the
// AndroidJavaTools instance is gone.
AttributionHandlers LoggingHandlers() {
    AttributionHandlers h;
    h.attributionChanged = [](const AttributionInfo& a) {
        Log::Info("Attribution changed!");
        AttributionLines(a);
    };
    h.eventTracked = [](const TrackingResult& r) {
        Log::Info("Event tracked successfully!");
        TrackingLines(r, true);
    };
    h.eventFailed = [](const TrackingResult& r) {
        Log::Info("Event tracking failed!");
        TrackingLines(r, true);
        // Read on the failure paths alone, because willRetry has no meaning for a success.
        Log::Info(std::string("WillRetry: ") + (r.willRetry ? "True" : "False"));
    };
    h.sessionTracked = [](const TrackingResult& r) {
        Log::Info("Session tracked successfully!");
        TrackingLines(r, false);
    };
    h.sessionFailed = [](const TrackingResult& r) {
        Log::Info("Session tracking failed!");
        TrackingLines(r, false);
        Log::Info(std::string("WillRetry: ") + (r.willRetry ? "True" : "False"));
    };
    h.deferredDeeplink = [](const std::optional<std::string>& url) {
        Log::Info("Deferred deeplink reported!");
        if (url)
            Log::Info("Deeplink URL: " + *url);
        else
            Log::Info("Deeplink URL is null!");
    };
    return h;
}

}  // namespace

// The returned reference is to the slot itself and not to a copy: a caller that keeps it across
// ResetForTests sees it become null. Copy the pointer to keep the instance alive.
const std::shared_ptr<AndroidJavaTools>& AndroidJavaTools::Ins() {
    std::shared_ptr<AndroidJavaTools>& ins = Instance();
    if (!ins) ins = std::make_shared<AndroidJavaTools>(Key{});
    return ins;
}

void AndroidJavaTools::ResetForTests() {
    Instance().reset();
}

AndroidJavaTools::AndroidJavaTools(Key) {
    NativePlatform& platform = NativePlatform::Current();
    // Either object may come back null. TextForm logs that as "null" and construction goes on, so
    // later methods have to cope with a missing one.
    _androidObject = platform.NewObject(kToolsClass);
    Log::Warning("_androidObject: " + TextForm(_androidObject));
    _activity = platform.CurrentActivity();
    Log::Warning("_activity: " + TextForm(_activity));
}

void AndroidJavaTools::Init() {
    if (_isInited) return;
    // Set before the SDK is asked, so a second Init does nothing even while the first is still
    // waiting for its answer, or after it failed.
    _isInited = true;
    Log::Info("SDK初始化...");
    InitSocial();
}

void AndroidJavaTools::InitSocial() {
    SocialSdk* social = NativePlatform::Current().Social();
    if (!social) {
        Log::Error("social SDK: this platform has none; not initialised");
        return;
    }
    if (social->IsInitialised()) {
        social->ActivateApp();
        return;
    }
    // A weak pointer keeps the pending answer from holding the instance alive. If ResetForTests
    // has dropped it by then, the app is still activated but no completion callback is looked for.
    std::weak_ptr<AndroidJavaTools> self = weak_from_this();
    social->Initialise([self](bool succeeded) {
        // Looked up again and not captured, since the answer may arrive after the platform's SDK
        // has changed or gone.
        SocialSdk* sdk = NativePlatform::Current().Social();
        if (!succeeded || !sdk) {
            Log::Error("social SDK: initialisation failed");
            return;
        }
        sdk->ActivateApp();
        if (auto tools = self.lock(); tools && tools->InitSocialComplete) tools->InitSocialComplete();
    });
}

void AndroidJavaTools::UpdateBatteryAndWifi() {
    // The two public fields are handed over to receive the reading. GetBattery and GetWifi just
    // return them, so they stay at 0 until this has run and are as old as its last call.
    ReadBatteryAndWifi(_androidObject.get(), _activity, batteryPercent, wifiLevel);
}

bool AndroidJavaTools::Clipboard(const std::string& content) {
    Log::Info("copyTextToClipboard");
    return CopyToClipboard(_androidObject.get(), _activity, content);
}

std::string AndroidJavaTools::GetSystemLanguage() {
    if (!_activity) return {};
    // Walks activity, resources, configuration, locale and language, each step running only if the
    // one before gave an object. A failure travels down as a null pointer: if getConfiguration
    // fails, c is null, locale fails with "no configuration", l is null, and the warning reads "no
    // locale". The log therefore names the last link, and shows the platform's own error only when
    // getLanguage itself failed.
    Outcome resources = _activity->Call("getResources", {});
    NativeObject* r = resources.Ok() ? NativeObject::From(resources.value) : nullptr;
    Outcome configuration = r ? r->Call("getConfiguration", {}) : Outcome::Fail("no resources");
    NativeObject* c = configuration.Ok() ? NativeObject::From(configuration.value) : nullptr;
    Outcome locale = c ? c->GetField("locale") : Outcome::Fail("no configuration");
    NativeObject* l = locale.Ok() ? NativeObject::From(locale.value) : nullptr;
    Outcome language = l ? l->Call("getLanguage", {}) : Outcome::Fail("no locale");
    if (!language.Ok() || !language.value.IsString()) {
        Log::Warning("GetSystemLanguage: " + (language.Ok() ? std::string("no text") : language.error));
        return {};
    }
    return language.value.AsString();
}

void AndroidJavaTools::SocialShare(const std::string& url, const std::string& contentTitle,
                                   const std::string& contentDesc, const std::string& picUri) {
    // With both handlers null the outcome of the share is seen in the log alone.
    SocialShareLink(url, contentTitle, contentDesc, picUri, nullptr, nullptr);
}

void AndroidJavaTools::SocialShareLink(const std::string& uri, const std::string& contentTitle,
                                       const std::string& contentDesc, const std::string& picUri,
                                       OnShareLinkSucced onSucced, OnShareLinkFaild onFaild) {
    SocialSdk* social = NativePlatform::Current().Social();
    if (!social) {
        Log::Warning("ShareLink: this platform has no social SDK");
        return;
    }
    social->ShareLink({uri, contentTitle, contentDesc, picUri},
                      [onSucced, onFaild](const ShareResult& result) {
                          // Success means neither cancelled nor an error text. A user who backs
                          // out gives cancelled true, perhaps with an empty error, so onFaild
                          // receives both values to tell the two cases apart.
                          if (result.cancelled || !result.error.empty()) {
                              Log::Info("ShareLink Faild");
                              if (onFaild) onFaild(result.cancelled, result.error);
                          } else {
                              Log::Info("ShareLink success!");
                              if (onSucced) onSucced(result.postId);
                          }
                      });
}

std::string AndroidJavaTools::AppToken() const {
    // A token stored by InitAttributionSDK wins over the configuration for the life of this
    // instance.
    return _appToken ? *_appToken : PlatformConfig::Current().attributionAppToken;
}

void AndroidJavaTools::InitAttribution() {
    AttributionSdk* sdk = NativePlatform::Current().Attribution();
    const std::string token = AppToken();
    if (!sdk || token.empty()) {
        Log::Warning(sdk ? "attribution SDK: no app token is configured; not started"
                         : "attribution SDK: this platform has none; not started");
        return;
    }
    AttributionConfig config;
    config.appToken = token;
    // The sink holds its own copy of the token because the SDK can call it long after this method
    // returns. Each line goes through RedactSecret before it reaches the log, and the launch line
    // below prints a masked form; keep the raw token out of new log lines too.
    config.logSink = [token](const std::string& line) { Log::Info(RedactSecret(line, token)); };
    sdk->Start(config, LoggingHandlers());
    Log::Info("attribution SDK launched, app token " + MaskSecret(token));
}

void AndroidJavaTools::InitAttributionSDK(const std::string& AppToken) {
    // An empty argument is not stored, so it leaves an earlier token, or else the configured one,
    // in force.
    if (!AppToken.empty()) _appToken = AppToken;
    InitAttribution();
}

std::string AndroidJavaTools::GetTrackerName() {
    AttributionSdk* sdk = NativePlatform::Current().Attribution();
    if (!sdk) return {};
    const AttributionInfo a = sdk->CurrentAttribution();
    Log::Info("Current attribution:");
    AttributionLines(a);
    // An attribution without a tracker name gives an empty string, the same as having no SDK.
    return a.trackerName.value_or("");
}

void AndroidJavaTools::TrackEvent(const std::string& key) {
    if (AttributionSdk* sdk = NativePlatform::Current().Attribution()) sdk->TrackEvent(key, std::nullopt);
}

void AndroidJavaTools::TrackRevenue(const std::string& key, double amount) {
    // Stops NaN and both infinities before they reach the SDK. Zero and negative amounts are
    // finite and go through.
    if (!std::isfinite(amount)) {
        Log::Warning(fmt::format("TrackRevenue {}: {} is not an amount; not tracked", key, amount));
        return;
    }
    if (AttributionSdk* sdk = NativePlatform::Current().Attribution())
        sdk->TrackEvent(key, std::make_pair(amount, std::string(kRevenueCurrency)));
}

void AndroidJavaTools::GetAdid(std::function<void(std::string)> cb) {
    AttributionSdk* sdk = NativePlatform::Current().Attribution();
    // Without an SDK, or with an empty function, nothing is requested and cb is never called.
    if (!sdk || !cb) return;
    sdk->GetAdid([cb](const std::string& id) { cb(id); });
}

void AndroidJavaTools::HandleGooglePlayId(const std::string& adId) {
    Log::Info("Google Play Ad ID = " + adId);
}

// The quoted names are what scripts look up, so changing one breaks scripts even though the C++
// still builds. Keep each in step with its member and its list of parameter names.
CS_REFLECT(AndroidJavaTools, "AndroidJavaTools", "What scripts reach of the phone: battery, Wi-Fi, clipboard, system language, link shares and attribution") {
    t.Base<Object>();
    // The lambda returns the shared_ptr by value, so a script gets its own share and not a
    // reference to the slot.
    t.StaticProperty("Ins", [] { return AndroidJavaTools::Ins(); }).Doc("The one instance, made on first use");
    t.Field("batteryPercent", &AndroidJavaTools::batteryPercent).Doc("Battery level, 0 to 100, at the last reading");
    t.Field("wifiLevel", &AndroidJavaTools::wifiLevel).Doc("Wi-Fi signal level at the last reading");
    t.Field("InitSocialComplete", &AndroidJavaTools::InitSocialComplete).Doc("Called once the social SDK has started");
    // Given a getter and no setter, unlike the fields above, so that scripts can see the flag but
    // not rerun Init by clearing it.
    t.Property("_isInited", [](const AndroidJavaTools& o) { return o._isInited; }).Doc("Whether Init has run");
    t.Method("Init", &AndroidJavaTools::Init).Doc("Starts the social SDK (once)");
    t.Method("UpdateBatteryAndWifi", &AndroidJavaTools::UpdateBatteryAndWifi).Doc("Reads the battery and Wi-Fi levels again");
    t.Method("GetBattery", &AndroidJavaTools::GetBattery).Doc("Battery level, 0 to 100, at the last reading");
    t.Method("GetWifi", &AndroidJavaTools::GetWifi).Doc("Wi-Fi signal level at the last reading");
    t.Method("Clipboard", &AndroidJavaTools::Clipboard).Doc("Puts the text on the clipboard; true when it went there", {"content"});
    t.Method("GetSystemLanguage", &AndroidJavaTools::GetSystemLanguage).Doc("The system language; empty without an activity");
    t.Method("SocialShare", &AndroidJavaTools::SocialShare).Doc("Shares a link with a title, description and picture", {"url", "contentTitle", "contentDesc", "picUri"});
    t.Method("SocialShareLink", &AndroidJavaTools::SocialShareLink).Doc("Shares a link; onSucced gets the post id, onFaild whether it was cancelled and the error", {"uri", "contentTitle", "contentDesc", "picUri", "onSucced", "onFaild"});
    t.Method("InitAttribution", &AndroidJavaTools::InitAttribution).Doc("Starts the attribution SDK with the app token (nothing without one)");
    t.Method("InitAttributionSDK", &AndroidJavaTools::InitAttributionSDK).Doc("Starts the attribution SDK with this app token", {"AppToken"});
    t.Method("GetTrackerName", &AndroidJavaTools::GetTrackerName).Doc("The attribution tracker's name");
    t.Method("TrackEvent", &AndroidJavaTools::TrackEvent).Doc("Sends an attribution event", {"key"});
    t.Method("TrackRevenue", &AndroidJavaTools::TrackRevenue).Doc("Sends an attribution revenue event in INR", {"key", "amount"});
    t.Method("GetAdid", &AndroidJavaTools::GetAdid).Doc("Calls the function with the advertising id", {"cb"});
    t.Method("HandleGooglePlayId", &AndroidJavaTools::HandleGooglePlayId).Doc("Logs the advertising id", {"adId"});
}

}  // namespace cs

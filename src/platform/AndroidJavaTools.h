#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/Object.h"

namespace cs {

class NativeObject;

// What the downloaded scripts reach of the phone: battery and Wi-Fi
// readings and the clipboard through the app's tools class, the system
// language through the activity's locale, link shares through the social
// SDK, events and revenue through the attribution SDK. Everything goes
// through NativePlatform::Current(). The one instance is made on first use
// and kept. Main thread only.
class AndroidJavaTools : public Object, public std::enable_shared_from_this<AndroidJavaTools> {
    CS_OBJECT(AndroidJavaTools)

    static constexpr const char* kToolsClass = "com.corvan.tools.AndroidTools";
    // The currency of TrackRevenue.
    static constexpr const char* kRevenueCurrency = "INR";

    using OnShareLinkSucced = std::function<void(std::string postId)>;
    using OnShareLinkFaild = std::function<void(bool isCancel, std::string errorInfo)>;

    static const std::shared_ptr<AndroidJavaTools>& Ins();

    void Init();
    void UpdateBatteryAndWifi();
    int GetBattery() const { return batteryPercent; }
    int GetWifi() const { return wifiLevel; }
    // True when the text went to the clipboard.
    bool Clipboard(const std::string& content);
    // Empty without an activity.
    std::string GetSystemLanguage();
    void SocialShare(const std::string& url, const std::string& contentTitle, const std::string& contentDesc,
                     const std::string& picUri);
    void SocialShareLink(const std::string& uri, const std::string& contentTitle,
                         const std::string& contentDesc, const std::string& picUri,
                         OnShareLinkSucced onSucced, OnShareLinkFaild onFaild);
    void InitAttribution();
    void InitAttributionSDK(const std::string& AppToken);
    std::string GetTrackerName();
    void TrackEvent(const std::string& key);
    void TrackRevenue(const std::string& key, double amount);
    void GetAdid(std::function<void(std::string)> cb);
    void HandleGooglePlayId(const std::string& adId);

    int batteryPercent = 0;
    int wifiLevel = 0;
    std::function<void()> InitSocialComplete;

    // Tests: the next Ins() makes a new instance.
    static void ResetForTests();

private:
    // Only Ins makes the instance.
    struct Key {};

public:
    explicit AndroidJavaTools(Key);

private:
    void InitSocial();
    // The app token the attribution SDK starts with: the one InitAttributionSDK
    // gave, else PlatformConfig's.
    std::string AppToken() const;

    std::shared_ptr<NativeObject> _androidObject;
    std::shared_ptr<NativeObject> _activity;
    bool _isInited = false;
    std::optional<std::string> _appToken;
};

}  // namespace cs

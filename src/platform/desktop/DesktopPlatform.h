#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/NativePlatform.h"
#include "platform/PlatformConfig.h"

namespace cs {

class DesktopObject;

// The platform layer on a desktop: real readings where a desktop has them
// (the engine's clipboard, the locale's language, the Linux battery and
// Wi-Fi statistics, the engine's reachability), and simulators of the
// phone-only parts that answer as PlatformConfig says (success, cancel or
// failure, after resultDelay seconds of frame time) along the path the
// phone's native side uses: NativeMessages to the named callback object
// (login, share, invitation and payment results), or the SDK's callbacks.
//
// Objects: the tools class "com.corvan.tools.AndroidTools" (the only class
// NewObject makes); the activity, with getResources().getConfiguration()
// .locale.getLanguage() and "CallEasebuzz"; the social object, with "login",
// "shareText", "shareImage", "shareLink", "shareGame". What the simulated
// native side sends to the callback object:
// - login success: "OpenIDHold", "NeekNameHold", "HeadImgUrlHold", "SexHold",
//   then "CallBackFunc" "login|success"; cancel: "CallBackFunc" "login|cancel";
//   failure: "CallBackFunc" "login|failure|" and the reason;
// - a share: "CallBackFunc" "<Java method>|success", "|cancel" or "|failure|" and the reason;
// - an invitation (PlatformConfig::launchInvitation, once the callback
//   object is named): "ShareOpenID", "ShareRoomID", "ShareRoomToken";
// - a payment ("CallEasebuzz"): "ShowEasebuzzLog" with the key's prefix at
//   once, then "EAPayResult" "success", "cancel" or "failure".
// Main thread only.
class DesktopPlatform : public NativePlatform {
public:
    static constexpr const char* kToolsClass = "com.corvan.tools.AndroidTools";

    DesktopPlatform();
    ~DesktopPlatform() override;

    std::shared_ptr<NativeObject> NewObject(std::string_view className) override;
    std::shared_ptr<NativeObject> CurrentActivity() override;
    std::shared_ptr<NativeObject> SocialObject() override;
    SocialSdk* Social() override;
    AttributionSdk* Attribution() override;
    PushSdk* Push() override;
    BatteryReading Battery() override;
    NetworkReachability Reachability() override;
    void SetCallbackObject(const std::string& objectName) override;
    const std::string& CallbackObject() const { return _callbackObject; }

    // The push simulator's notifications: a received one goes to
    // "OnReceiveNotification" and "OnReceiveNotificationHF", an opened one to
    // "OnOpenNotification", a custom message to "OnReceiveMessage" of the
    // push receiver, in the next frame. False when no receiver is named yet.
    bool ReceiveNotification(const std::string& title, const std::string& content);
    bool OpenNotification(const std::string& title, const std::string& content);
    bool ReceiveMessage(const std::string& text);

    // Runs `action` after `seconds` of frame time, on the main thread.
    static void Later(float seconds, std::function<void()> action);

    class SimulatedSocial;
    class SimulatedAttribution;
    class SimulatedPush;

private:
    // Sends a string to a method of the callback object, as the native side does.
    void Answer(const std::string& method, const std::string& value);
    void AnswerLater(std::function<void()> answer);
    void SimulateLogin();
    void SimulateShare(const std::string& method);
    void SimulatePayment(const std::string& accessKey);

    std::shared_ptr<DesktopObject> _activity;
    std::shared_ptr<DesktopObject> _socialObject;
    std::unique_ptr<SimulatedSocial> _social;
    std::unique_ptr<SimulatedAttribution> _attribution;
    std::unique_ptr<SimulatedPush> _push;
    std::string _callbackObject;
    bool _invitationSent = false;
    // Lets a scheduled answer find out that this platform is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace cs

/*
 * Plays the phone's native layer on a desktop: the activity, tools and social objects, and
 * simulated social, attribution and push SDKs. Requests are answered with results taken from
 * PlatformConfig, mostly after its resultDelay, through Later, which runs an action as an engine
 * routine. Answers to the game's callback component go through Answer to the object named by
 * SetCallbackObject, so that call must come before they are due. Push callbacks go instead to the
 * receiver given to Init. Delayed actions that use their object first check a weak alive token,
 * because the object may be gone by then.
 */
#include "platform/desktop/DesktopPlatform.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <exception>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "platform/NativeMessages.h"
#include "platform/SecretText.h"
#include "platform/desktop/DesktopObject.h"
#include "platform/desktop/PowerSupply.h"
#include "platform/desktop/SystemLanguage.h"
#include "platform/desktop/WirelessStats.h"

namespace cs {

namespace {

// Looked up at each use and not kept, so a delayed action that calls it sees the configuration
// current when it runs.
const PlatformConfig& Config() {
    return PlatformConfig::Current();
}

// Both parameters are taken by value so that the coroutine frame owns them during the wait; a
// reference to the caller's action would dangle after the first suspension.
Routine RunLater(float seconds, std::function<void()> action) {
    co_await Seconds(seconds);
    // An answer's callbacks may be scripts: their errors end here, not in the frame loop.
    try {
        action();
    } catch (const std::exception& e) {
        Log::Exception(fmt::format("desktop platform answer: {}", e.what()));
    }
}

// Splits "a|b|c" into its parts.
std::vector<std::string> SplitBars(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    // Empty parts are kept, so n bars give n + 1 parts: "a||c" gives "a", "" and "c", and an empty
    // text gives one empty part. SetCallbackObject relies on this when it counts the parts.
    for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', from)) {
        parts.push_back(text.substr(from, bar - from));
        from = bar + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
}

std::string NowText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // UTC is needed because the format below ends in a literal Z. The text takes 20 characters for
    // a four-digit year, which fits the buffer with its terminator.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

Outcome Text(std::string text) {
    return Outcome{Value(std::move(text)), {}};
}

bool IsNativeObject(const Value& v) {
    // Any native object passes, not just the activity, so the "not an activity" errors appear only
    // for values that hold no native object.
    return NativeObject::From(v) != nullptr;
}

Outcome NeedsActivity(const char* method) {
    return Outcome::Fail(fmt::format("AndroidTools.{}: argument 1 is not an activity", method));
}

std::shared_ptr<DesktopObject> MakeToolsObject() {
    auto tools = std::make_shared<DesktopObject>(DesktopPlatform::kToolsClass);
    // "<percent>|<status>": the part after "|" is this platform's own.
    tools->AddMethod("MonitorBatteryState", 1, [](std::span<const Value> args) {
        if (!IsNativeObject(args[0])) return NeedsActivity("MonitorBatteryState");
        const BatteryReading r = NativePlatform::Current().Battery();
        // An empty answer is what LeadingInteger reads as 0, so a machine without a battery shows
        // 0 percent and raises no error.
        if (!r.HasBattery()) return Text("");
        // Adding 0.5 before the cast rounds to the nearest percent: a level of 0.876 becomes 87.6,
        // then 88.1, and is sent as 88. LeadingInteger keeps that number and ignores the status
        // after the bar.
        return Text(
            fmt::format("{}|{}", static_cast<int>(r.level * 100 + 0.5f), BatteryStatusName(r.status)));
    });
    // "<level 0-4>|<interface>|<dBm>", or "0|" without Wi-Fi.
    tools->AddMethod("ObtainWifiInfo", 1, [](std::span<const Value> args) {
        if (!IsNativeObject(args[0])) return NeedsActivity("ObtainWifiInfo");
        const WirelessSignal s = ReadWirelessStats(Config().wirelessStats);
        if (s.interfaceName.empty()) return Text("0|");
        return Text(fmt::format("{}|{}|{}", s.level, s.interfaceName, s.dbm));
    });
    tools->AddMethod("copyTextToClipboard", 2, [](std::span<const Value> args) {
        if (!IsNativeObject(args[0])) return NeedsActivity("copyTextToClipboard");
        if (!args[1].IsString())
            return Outcome::Fail("AndroidTools.copyTextToClipboard: argument 2 is not a text");
        Device::SetClipboard(args[1].AsString());
        return Outcome{};
    });
    return tools;
}

}  // namespace

// The social SDK: initialises and shares as PlatformConfig says.
class DesktopPlatform::SimulatedSocial final : public SocialSdk {
public:
    bool IsInitialised() const override { return _initialised; }
    void Initialise(std::function<void(bool)> done) override {
        DesktopPlatform::Later(Config().resultDelay, [this, alive = std::weak_ptr<bool>(_alive), done] {
            // Tested before any member is touched, as the captured this may point to a destroyed
            // object by now; done is then not called.
            if (alive.expired()) return;
            const bool ok = Config().socialInitResult == SimulatedResult::Success;
            // Once initialised, the SDK stays so: a later attempt that fails still reports false
            // to its own callback but does not clear the flag.
            _initialised = _initialised || ok;
            if (done) done(ok);
        });
    }
    void ActivateApp() override { ++_activations; }
    void ShareLink(const ShareLinkContent& content, std::function<void(const ShareResult&)> done) override {
        // No alive token is needed here, because the action uses only its copies of the content
        // and the callback and the configuration.
        DesktopPlatform::Later(Config().resultDelay, [content, done] {
            ShareResult result;
            if (Config().shareResult == SimulatedResult::Cancel)
                result.cancelled = true;
            else if (Config().shareResult == SimulatedResult::Failure)
                result.error = "share failed (desktop simulator)";
            else if (content.uri.rfind("http://", 0) != 0 && content.uri.rfind("https://", 0) != 0)
                result.error = "not an http(s) link: " + content.uri;
            if (done) done(result);
        });
    }
    int Activations() const { return _activations; }

private:
    bool _initialised = false;
    int _activations = 0;
    // Holds the only strong reference, so the weak copies in waiting actions expire when this
    // object is destroyed.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The attribution SDK: a session, the attribution and tracked events, as PlatformConfig says.
class DesktopPlatform::SimulatedAttribution final : public AttributionSdk {
public:
    void Start(const AttributionConfig& config, AttributionHandlers handlers) override {
        // Stored before the answer is scheduled, since the delayed action and later events call
        // these handlers and not the parameter.
        _handlers = std::move(handlers);
        _started = true;
        if (config.logSink)
            config.logSink(
                fmt::format("desktop attribution simulator: started ({}, log level {}, app token {})",
                            config.environment, config.logLevel, MaskSecret(config.appToken)));
        // One delayed action reports the session, then the attribution, then a configured deep
        // link, in that order. The attribution follows even when the session is set to fail.
        DesktopPlatform::Later(Config().resultDelay, [this, alive = std::weak_ptr<bool>(_alive)] {
            if (alive.expired()) return;
            TrackingResult session = Base("Session tracked (desktop simulator)");
            if (Config().trackResult == SimulatedResult::Success) {
                if (_handlers.sessionTracked) _handlers.sessionTracked(session);
            } else {
                session.message = "Session failed (desktop simulator)";
                if (_handlers.sessionFailed) _handlers.sessionFailed(session);
            }
            _attribution.trackerName = Config().attributionTracker;
            _attribution.network = Config().attributionTracker;
            // The attribution is complete before its handler is called, so a handler that asks
            // CurrentAttribution gets the same values. Before this point CurrentAttribution
            // returns an empty record.
            _attribution.adid = Adid();
            if (_handlers.attributionChanged) _handlers.attributionChanged(_attribution);
            if (!Config().deferredDeeplink.empty() && _handlers.deferredDeeplink)
                _handlers.deferredDeeplink(Config().deferredDeeplink);
        });
    }
    void TrackEvent(const std::string& eventToken,
                    std::optional<std::pair<double, std::string>> revenue) override {
        // The flag is set at once in Start, so an event tracked right after it is accepted even
        // though the session has not been reported yet.
        if (!_started) {
            Log::Warning("desktop attribution simulator: an event before the start is dropped");
            return;
        }
        DesktopPlatform::Later(
            Config().resultDelay, [this, alive = std::weak_ptr<bool>(_alive), eventToken, revenue] {
                if (alive.expired()) return;
                TrackingResult result = Base("Event tracked (desktop simulator)");
                result.eventToken = eventToken;
                nlohmann::json response = {{"event_token", eventToken}};
                // With a revenue of 4.5 in "EUR", the response gains "revenue": {"amount": 4.5,
                // "currency": "EUR"}; without one the key is absent.
                if (revenue)
                    response["revenue"] = {{"amount", revenue->first}, {"currency", revenue->second}};
                result.jsonResponse = response.dump();
                if (Config().trackResult == SimulatedResult::Success) {
                    if (_handlers.eventTracked) _handlers.eventTracked(result);
                } else {
                    result.message = "Event failed (desktop simulator)";
                    if (_handlers.eventFailed) _handlers.eventFailed(result);
                }
            });
    }
    AttributionInfo CurrentAttribution() const override { return _attribution; }
    void GetAdid(std::function<void(const std::string&)> answer) override {
        // Adid is static and the callback is copied, so this answer does not depend on the SDK
        // object still existing.
        DesktopPlatform::Later(Config().resultDelay, [answer] {
            if (answer) answer(Adid());
        });
    }

private:
    // The SDK's own device id: from the machine's (already hashed) identifier.
    static std::string Adid() { return Device::DeviceUniqueIdentifier().substr(0, 32); }
    static TrackingResult Base(std::string message) {
        TrackingResult r;
        r.message = std::move(message);
        r.timestamp = NowText();
        r.adid = Adid();
        return r;
    }

    AttributionHandlers _handlers;
    AttributionInfo _attribution;
    bool _started = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The push SDK: the registration id once initialised, then the configured notifications.
class DesktopPlatform::SimulatedPush final : public PushSdk {
public:
    void Init(const std::string& receiverObject) override {
        _receiver = receiverObject;
        const std::string id = Config().pushRegistrationId.empty()
                                   ? Device::DeviceUniqueIdentifier().substr(0, 24)
                                   : Config().pushRegistrationId;
        const float delay = Config().resultDelay;
        // The id and the receiver's name are copied into the action, so it needs neither this nor
        // the alive token.
        DesktopPlatform::Later(
            delay, [receiverObject, id] { NativeMessages::Send(receiverObject, "OnGetRegistrationId", id); });
        float at = delay;
        for (const std::string& entry : Config().pushNotifications) {
            // Each notification waits one more delay than the one before: with a delay of 0.5 the
            // registration id comes at 0.5 seconds, the first notification at 1.0 and the second
            // at 1.5.
            at += delay;
            // Only the first bar divides: "Hi|a|b" has the title "Hi" and the content "a|b". An
            // entry without a bar is all content.
            const size_t bar = entry.find('|');
            const std::string title = bar == std::string::npos ? "" : entry.substr(0, bar);
            const std::string content = bar == std::string::npos ? entry : entry.substr(bar + 1);
            DesktopPlatform::Later(at, [this, alive = std::weak_ptr<bool>(_alive), title, content] {
                if (!alive.expired()) Receive(title, content);
            });
        }
    }
    bool Receive(const std::string& title, const std::string& content) {
        // No receiver is known until Init has run; false tells the caller that nothing was sent.
        if (_receiver.empty()) return false;
        const std::string json = Json(title, content);
        // Both callbacks get the same JSON. PushTool only logs the first and shows a tip for every
        // other one of the second.
        NativeMessages::Send(_receiver, "OnReceiveNotification", json);
        NativeMessages::Send(_receiver, "OnReceiveNotificationHF", json);
        return true;
    }
    bool Open(const std::string& title, const std::string& content) {
        if (_receiver.empty()) return false;
        NativeMessages::Send(_receiver, "OnOpenNotification", Json(title, content));
        return true;
    }
    bool Message(const std::string& text) {
        if (_receiver.empty()) return false;
        NativeMessages::Send(_receiver, "OnReceiveMessage", text);
        return true;
    }

private:
    static std::string Json(const std::string& title, const std::string& content) {
        // Invalid UTF-8 is replaced in the output, where the default setting of dump would throw
        // on it.
        return nlohmann::json{{"title", title}, {"content", content}, {"extras", nlohmann::json::object()}}
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    std::string _receiver;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

DesktopPlatform::DesktopPlatform()
    : _social(std::make_unique<SimulatedSocial>()),
      _attribution(std::make_unique<SimulatedAttribution>()),
      _push(std::make_unique<SimulatedPush>()) {
    // Built from the inside out: the activity's getResources leads to getConfiguration, its locale
    // field and then getLanguage. Each outer object holds a shared pointer to the next one, so the
    // local variables may go out of scope here.
    auto locale = std::make_shared<DesktopObject>("java.util.Locale");
    locale->AddMethod("getLanguage", 0, [](std::span<const Value>) { return Text(DesktopSystemLanguage()); });
    auto configuration = std::make_shared<DesktopObject>("android.content.res.Configuration");
    configuration->AddField("locale", Value(std::shared_ptr<Object>(locale)));
    auto resources = std::make_shared<DesktopObject>("android.content.res.Resources");
    resources->AddMethod("getConfiguration", 0, [configuration](std::span<const Value>) {
        return Outcome{Value(std::shared_ptr<Object>(configuration)), {}};
    });

    _activity = std::make_shared<DesktopObject>("android.app.Activity");
    _activity->AddMethod("getResources", 0, [resources](std::span<const Value>) {
        return Outcome{Value(std::shared_ptr<Object>(resources)), {}};
    });
    _activity->AddMethod("CallEasebuzz", 1, [this](std::span<const Value> args) {
        // An empty key is refused at once as a failed call, so no payment screen is reported and
        // no result follows.
        if (!args[0].IsString() || args[0].AsString().empty())
            return Outcome::Fail("CallEasebuzz: argument 1 is not an access key");
        SimulatePayment(args[0].AsString());
        return Outcome{};
    });

    _socialObject = std::make_shared<DesktopObject>("com.corvan.social.SocialGate");
    _socialObject->AddMethod("login", 0, [this](std::span<const Value>) {
        SimulateLogin();
        return Outcome{};
    });
    // The handler keeps the bare method pointer beyond this constructor, so callers must pass
    // string literals or other text that lives as long.
    auto share = [this](const char* method, size_t arity) {
        _socialObject->AddMethod(method, arity, [this, method](std::span<const Value> args) {
            // Only the number and type of the arguments matter; their contents do not appear in
            // the simulated answer.
            for (const Value& a : args)
                if (!a.IsString()) return Outcome::Fail(fmt::format("{}: the arguments are texts", method));
            SimulateShare(method);
            return Outcome{};
        });
    };
    share("shareText", 2);
    share("shareImage", 0);
    share("shareLink", 3);
    share("shareGame", 7);
}

// Defined here because the unique pointers need the complete simulator classes to delete them, and
// those are defined in this file.
DesktopPlatform::~DesktopPlatform() = default;

std::shared_ptr<NativeObject> DesktopPlatform::NewObject(std::string_view className) {
    if (className == kToolsClass) return MakeToolsObject();
    // The tools class is the one class that can be created by name; any other name gives null,
    // which callers must check.
    return nullptr;
}

std::shared_ptr<NativeObject> DesktopPlatform::CurrentActivity() {
    return _activity;
}
std::shared_ptr<NativeObject> DesktopPlatform::SocialObject() {
    return _socialObject;
}
SocialSdk* DesktopPlatform::Social() {
    return _social.get();
}
AttributionSdk* DesktopPlatform::Attribution() {
    return _attribution.get();
}
PushSdk* DesktopPlatform::Push() {
    return _push.get();
}
BatteryReading DesktopPlatform::Battery() {
    return ReadPowerSupply(Config().powerSupplyRoot);
}
NetworkReachability DesktopPlatform::Reachability() {
    return Device::Reachability();
}

void DesktopPlatform::SetCallbackObject(const std::string& objectName) {
    _callbackObject = objectName;
    // The invitation goes out once per platform object, though the callback object may be named
    // again. A malformed one leaves the flag clear, so each further naming warns again.
    if (_invitationSent || Config().launchInvitation.empty()) return;
    const std::vector<std::string> parts = SplitBars(Config().launchInvitation);
    if (parts.size() != 3) {
        Log::Warning("desktop platform: the launch invitation is not \"openid|roomid|token\"; not sent");
        return;
    }
    // Set when the answer is scheduled and not when it arrives, so naming an object again during
    // the delay does not queue a second invitation. Answer looks the name up on delivery, so the
    // newest object receives it.
    _invitationSent = true;
    AnswerLater([this, parts] {
        Answer("ShareOpenID", parts[0]);
        Answer("ShareRoomID", parts[1]);
        Answer("ShareRoomToken", parts[2]);
    });
}

bool DesktopPlatform::ReceiveNotification(const std::string& title, const std::string& content) {
    return _push->Receive(title, content);
}
bool DesktopPlatform::OpenNotification(const std::string& title, const std::string& content) {
    return _push->Open(title, content);
}
bool DesktopPlatform::ReceiveMessage(const std::string& text) {
    return _push->Message(text);
}

void DesktopPlatform::Later(float seconds, std::function<void()> action) {
    Engine* engine = Engine::TryCurrent();
    // Without a running engine the action is dropped and its callback is never called.
    if (!engine) return;
    engine->Routines().Start(nullptr, RunLater(seconds, std::move(action)));
}

void DesktopPlatform::Answer(const std::string& method, const std::string& value) {
    // Checked at delivery, so a request made before the object is named still gets its answer if
    // the name arrives within the delay.
    if (_callbackObject.empty()) {
        Log::Warning(fmt::format("desktop platform: no callback object is named; {} is dropped", method));
        return;
    }
    NativeMessages::Send(_callbackObject, method, value);
}

void DesktopPlatform::AnswerLater(std::function<void()> answer) {
    Later(Config().resultDelay, [alive = std::weak_ptr<bool>(_alive), answer = std::move(answer)] {
        if (!alive.expired()) answer();
    });
}

void DesktopPlatform::SimulateLogin() {
    // The outcome is fixed when the login is requested, while the profile values below are read
    // when the answer is delivered.
    const SimulatedResult result = Config().loginResult;
    AnswerLater([this, result] {
        if (result == SimulatedResult::Success) {
            const PlatformConfig& c = Config();
            // The profile goes out before "login|success", so a listener that acts on the success
            // message has already been sent the id and name. An empty open id or nickname falls
            // back to a value from the device; the picture address and sex are sent as configured,
            // even when empty.
            Answer("OpenIDHold", c.loginOpenID.empty()
                                     ? "desktop-" + Device::DeviceUniqueIdentifier().substr(0, 16)
                                     : c.loginOpenID);
            Answer("NeekNameHold", c.loginNickName.empty() ? Device::DeviceName() : c.loginNickName);
            Answer("HeadImgUrlHold", c.loginHeadImgUrl);
            Answer("SexHold", c.loginSex);
            Answer("CallBackFunc", "login|success");
        } else if (result == SimulatedResult::Cancel) {
            Answer("CallBackFunc", "login|cancel");
        } else {
            Answer("CallBackFunc", "login|failure|login failed (desktop simulator)");
        }
    });
}

void DesktopPlatform::SimulateShare(const std::string& method) {
    const SimulatedResult result = Config().shareResult;
    AnswerLater([this, method, result] {
        // A failure carries a third part with the reason, as in "shareLink|failure|share failed
        // (desktop simulator)"; other results have just the method and the result name.
        if (result == SimulatedResult::Failure)
            Answer("CallBackFunc", method + "|failure|share failed (desktop simulator)");
        else
            Answer("CallBackFunc", method + "|" + SimulatedResultName(result));
    });
}

void DesktopPlatform::SimulatePayment(const std::string& accessKey) {
    // Sent at once, ahead of the delayed result, and with the key masked because the receiver logs
    // this text: a 12-character key shows its first 3 characters, a quarter of its length.
    Answer("ShowEasebuzzLog",
           "payment screen opened (desktop simulator), access key " + MaskSecret(accessKey));
    const SimulatedResult result = Config().payResult;
    AnswerLater([this, result] { Answer("EAPayResult", SimulatedResultName(result)); });
}

}  // namespace cs

#pragma once

#include <functional>
#include <optional>
#include <string>

namespace cs {

// The attribution of the install as the SDK last reported it; a member is
// empty when the SDK did not give it.
struct AttributionInfo {
    std::optional<std::string> trackerName, trackerToken, network, campaign, adgroup, creative, clickLabel,
        adid;
};

// The answer to one tracked event or session.
struct TrackingResult {
    std::optional<std::string> message, timestamp, adid, eventToken, callbackId, jsonResponse;
    bool willRetry = false;  // failures only
};

struct AttributionConfig {
    std::string appToken;
    std::string environment = "production";
    std::string logLevel = "info";
    bool launchDeferredDeeplink = true;
    // Where the SDK's own log lines go.
    std::function<void(const std::string&)> logSink;
};

// The six result handlers; each may be empty.
struct AttributionHandlers {
    std::function<void(const AttributionInfo&)> attributionChanged;
    std::function<void(const TrackingResult&)> eventTracked;
    std::function<void(const TrackingResult&)> eventFailed;
    std::function<void(const TrackingResult&)> sessionTracked;
    std::function<void(const TrackingResult&)> sessionFailed;
    std::function<void(const std::optional<std::string>& url)> deferredDeeplink;
};

// The attribution SDK. Handlers and answers run on the main thread, in a
// later frame.
class AttributionSdk {
public:
    virtual ~AttributionSdk() = default;
    virtual void Start(const AttributionConfig& config, AttributionHandlers handlers) = 0;
    // An event by its token, with a revenue (amount, currency) when given.
    virtual void TrackEvent(const std::string& eventToken,
                            std::optional<std::pair<double, std::string>> revenue) = 0;
    virtual AttributionInfo CurrentAttribution() const = 0;
    virtual void GetAdid(std::function<void(const std::string&)> answer) = 0;
};

}  // namespace cs

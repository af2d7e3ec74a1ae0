/*
 * Passes web requests on to their handlers while logging them and injecting the faults set for
 * their path. Serve logs the request, takes at most one counted switch for it, and then delays,
 * replaces or edits the answer to match. The control routes show and clear the same log and
 * switches, and Apply checks a posted batch in full before SetSwitches stores any of it. One mutex
 * guards the log and the switches; the stop flag has its own, so a delayed request blocks neither
 * recording nor control. Stop cuts waiting requests short.
 */
#include "devserver/WebTraffic.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

namespace {

using nlohmann::json;

// A path under the web base: "notice/rolling"; letters, digits, "-._" and inner "/".
bool IsWebPath(const std::string& path) {
    // The empty test comes first because front() and back() need at least one character.
    // "notice/rolling" passes; "/notice" and "notice/" do not.
    if (path.empty() || path.size() > 128 || path.front() == '/' || path.back() == '/') return false;
    return std::ranges::all_of(path, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == '/';
    });
}

}  // namespace

void WebTraffic::Serve(const std::string& path, const httplib::Request& req, httplib::Response& res,
                       const httplib::Server::Handler& handler) {
    // This request's own share of the switches, copied out under the lock so that the delay and
    // the handler run without it and other requests are not held up.
    Switches plan;
    {
        std::lock_guard lock(_mutex);
        Request record{req.method, path, {}};
        // A parameter sent more than once leaves one field, holding the value visited last.
        for (const auto& [name, value] : req.params) record.fields[name] = value;
        // Dropping before adding keeps the log at no more than kMaxRequests entries.
        if (_requests.size() >= kMaxRequests) _requests.erase(_requests.begin());
        _requests.push_back(std::move(record));
        auto it = _switches.find(path);
        if (it != _switches.end()) {
            Switches& s = it->second;
            plan.delayMs = s.delayMs;
            // The else-if chain spends one counter per request. With fail 1 and notJson 1, the
            // first request gets the 500, the second the HTML page, and the third reaches the
            // handler unchanged. The delay is not counted down and adds to whichever fault
            // applies.
            if (s.fail > 0) {
                --s.fail;
                plan.fail = 1;
            } else if (s.notJson > 0) {
                --s.notJson;
                plan.notJson = 1;
            } else if (s.missingField > 0) {
                --s.missingField;
                plan.missingField = 1;
            }
            // Together with SetSwitches this keeps the map free of entries that do nothing, so
            // SwitchesJson lists just the paths with something still set. A path with a delay
            // stays.
            if (!s.Any()) _switches.erase(it);
        }
    }
    // The request is already logged and its counter spent here, so one cut short by Stop still
    // shows up in the log and uses up its fault.
    if (plan.delayMs > 0 && !Wait(std::chrono::milliseconds(plan.delayMs))) {
        res.status = 503;
        return;
    }
    if (plan.fail) {
        res.status = 500;
        res.set_content("injected failure\n", "text/plain");
        return;
    }
    if (plan.notJson) {
        res.status = 200;
        res.set_content("<html><body>502 Bad Gateway</body></html>\n", "text/html");
        return;
    }
    handler(req, res);
    // The handler has to run first, since this fault edits the real answer; status and headers
    // stay as the handler set them.
    if (plan.missingField) res.body = MissingField(res.body);
}

std::string WebTraffic::MissingField(const std::string& body) {
    // With exceptions turned off, text that does not parse becomes a discarded value, which is
    // neither object nor array, so the body goes back unchanged.
    json value = json::parse(body, nullptr, false);
    if (value.is_object()) {
        value.erase("status");
    } else if (value.is_array()) {
        for (json& item : value)
            if (item.is_object()) {
                item.erase("n_content");
                item.erase("content");
            }
    } else {
        return body;
    }
    return JsonText(value);
}

void WebTraffic::SetSwitches(const std::string& path, Switches switches) {
    std::lock_guard lock(_mutex);
    if (switches.Any())
        _switches[path] = switches;
    else
        _switches.erase(path);
}

void WebTraffic::ClearSwitches() {
    std::lock_guard lock(_mutex);
    _switches.clear();
}

std::vector<WebTraffic::Request> WebTraffic::Requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

void WebTraffic::ClearRequests() {
    std::lock_guard lock(_mutex);
    _requests.clear();
}

std::optional<std::string> WebTraffic::Apply(const json& request) {
    // A single object is treated as a batch of one; an empty array is valid and changes nothing.
    const json items = request.is_array() ? request : json::array({request});
    std::vector<std::pair<std::string, Switches>> changes;
    for (const json& item : items) {
        if (!item.is_object()) return "each fault must be a JSON object";
        if (!item.contains("path") || !item["path"].is_string() ||
            !IsWebPath(item["path"].get<std::string>()))
            return "\"path\" must be a path under the web base, such as \"notice/rolling\"";
        const std::string path = item["path"].get<std::string>();
        Switches switches;
        {
            // Starting from the stored switches lets an item name just the keys it changes: with
            // fail 2 stored, an item giving only delayMs 50 leaves fail at 2.
            std::lock_guard lock(_mutex);
            if (auto it = _switches.find(path); it != _switches.end()) switches = it->second;
        }
        for (const auto& [key, value] : item.items()) {
            if (key == "path") continue;
            int* target = key == "fail"           ? &switches.fail
                          : key == "notJson"      ? &switches.notJson
                          : key == "missingField" ? &switches.missingField
                          : key == "delayMs"      ? &switches.delayMs
                                                  : nullptr;
            if (!target) return fmt::format("unknown key \"{}\"", key);
            const long long max = key == "delayMs" ? kMaxDelayMs : std::numeric_limits<int>::max();
            // The type is tested before get, so 1.5 or "3" is refused without a conversion. The
            // range test runs on long long, before the narrowing to int could lose anything.
            if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > max)
                return fmt::format("\"{}\" must be an integer from 0 to {}", key, max);
            *target = static_cast<int>(value.get<long long>());
        }
        changes.emplace_back(path, switches);
    }
    // Reached once the whole batch has passed, which is why an error in a late item leaves the
    // earlier ones unapplied.
    for (auto& [path, switches] : changes) SetSwitches(path, switches);
    return std::nullopt;
}

json WebTraffic::SwitchesJson() const {
    std::lock_guard lock(_mutex);
    json out = json::object();
    for (const auto& [path, s] : _switches)
        out[path] = {{"fail", s.fail},
                     {"notJson", s.notJson},
                     {"missingField", s.missingField},
                     {"delayMs", s.delayMs}};
    return out;
}

json WebTraffic::RequestsJson() const {
    std::lock_guard lock(_mutex);
    json out = json::array();
    for (const Request& r : _requests)
        out.push_back({{"method", r.method}, {"path", r.path}, {"fields", r.fields}});
    return out;
}

void WebTraffic::MountControl(httplib::Server& server) {
    // The handlers capture this, so the object must outlive the server's use of these routes.
    server.Get("/_webfaults", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                   AnswerJson(res, SwitchesJson());
               }));
    server.Post("/_webfaults", ControlRoute([this](const httplib::Request& req, httplib::Response& res) {
                    std::string parseError;
                    const std::optional<json> request = ParseJsonBody(req.body, &parseError);
                    if (!request) {
                        AnswerJson(res, {{"error", parseError}}, 400);
                    } else if (auto error = Apply(*request)) {
                        AnswerJson(res, {{"error", *error}}, 400);
                    } else {
                        AnswerJson(res, SwitchesJson());
                    }
                }));
    server.Delete("/_webfaults", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                      ClearSwitches();
                      AnswerJson(res, SwitchesJson());
                  }));
    server.Get("/_webrequests", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                   AnswerJson(res, RequestsJson());
               }));
    server.Delete("/_webrequests", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                      ClearRequests();
                      AnswerJson(res, RequestsJson());
                  }));
}

void WebTraffic::Stop() {
    {
        // Setting the flag under the mutex keeps a waiter from missing the wake-up between testing
        // the flag and going to sleep.
        std::lock_guard lock(_stopMutex);
        _stopping = true;
    }
    _stopChanged.notify_all();
}

bool WebTraffic::Wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(_stopMutex);
    // wait_for returns the flag's final value: false after the full delay, true on a stop. The
    // predicate also absorbs spurious wake-ups and ends a wait begun after Stop at once.
    return !_stopChanged.wait_for(lock, delay, [this] { return _stopping; });
}

}  // namespace cs::devserver

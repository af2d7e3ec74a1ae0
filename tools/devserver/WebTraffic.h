#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace cs::devserver {

// The web service's requests as they arrived and its fault switches, shared
// by the exchange store and the notices. A path is the part after the web
// base path: "exchange/addpack", "notice/rolling".
class WebTraffic {
public:
    // One request: its method, path and form fields (the query's for a GET).
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> fields;
    };

    // What the next request of a path gets. Counted switches are used up one
    // per request, in this order: a failing request uses no other.
    struct Switches {
        int fail = 0;          // HTTP 500 with a plain-text body
        int notJson = 0;       // HTTP 200 with an HTML body
        int missingField = 0;  // the JSON answer without its key field (see MissingField)
        int delayMs = 0;       // every request waits this long, until set to 0

        bool Any() const { return fail > 0 || notJson > 0 || missingField > 0 || delayMs > 0; }
    };

    // Longest delay a control request may set.
    static constexpr int kMaxDelayMs = 600000;
    // Requests kept; older ones are dropped first.
    static constexpr size_t kMaxRequests = 10000;

    // Answers `req` on `path` with `handler`, recording it and applying the switches.
    void Serve(const std::string& path, const httplib::Request& req, httplib::Response& res,
               const httplib::Server::Handler& handler);

    void SetSwitches(const std::string& path, Switches switches);
    void ClearSwitches();
    std::vector<Request> Requests() const;
    void ClearRequests();

    // Control routes: GET/POST/DELETE "/_webfaults" ({"path", "fail", "notJson",
    // "missingField", "delayMs"}, one object or an array) and GET/DELETE
    // "/_webrequests" ([{"method", "path", "fields"}]).
    void MountControl(httplib::Server& server);

    // Ends delays in progress (503) and refuses later ones, so that the server can stop.
    void Stop();

    // Sets switches from a control request; nothing changes unless all of them are valid.
    std::optional<std::string> Apply(const nlohmann::json& request);
    nlohmann::json SwitchesJson() const;
    nlohmann::json RequestsJson() const;

    // The answer `body` without its key field: an object loses "status"; each
    // object of an array loses "n_content" and "content".
    static std::string MissingField(const std::string& body);

private:
    // Waits `delay` unless the server stops first; false when it stopped.
    bool Wait(std::chrono::milliseconds delay);

    mutable std::mutex _mutex;
    std::map<std::string, Switches> _switches;
    std::vector<Request> _requests;

    std::mutex _stopMutex;
    std::condition_variable _stopChanged;
    bool _stopping = false;
};

}  // namespace cs::devserver

/*
 * Turns engine log entries into form posts for the remote error log. Start registers a log
 * listener, which hands each entry to OnHandleLog; entries that pass its filter go to
 * SendHttpErrLog, the same method scripts call directly. There ReportForm fills in session values,
 * Logger::FitReportForm bounds the size, and the shared HttpLogQueue does the posting. Only the
 * instance that holds the gIns slot listens, so Awake has to claim the slot before Start runs.
 */
#include "diagnostics/HttpLogSystem.h"

#include "diagnostics/HttpLogQueue.h"
#include "diagnostics/Logger.h"
#include "engine/Device.h"
#include "engine/Reflect.h"
#include "engine/Singleton.h"
#include "session/DataCenter.h"

namespace cs {

namespace {
SingletonSlot<HttpLogSystem> gIns;
constexpr const char* kUnlogin = "unlogin";
}  // namespace

// Covers a component that is destroyed without OnDestroy; after OnDestroy the listener id is
// already 0 and this does nothing.
HttpLogSystem::~HttpLogSystem() {
    StopListening();
}

HttpLogSystem* HttpLogSystem::Ins() {
    return gIns.Get();
}

// An instance whose claim fails takes no queue here, and Start then leaves it without a listener.
void HttpLogSystem::Awake() {
    if (!gIns.Claim(this)) return;
    _reportQueue = HttpLogQueue::Shared();
}

void HttpLogSystem::Start() {
    if (gIns.Get() != this) return;
    _submitOne = false;
    // The id check keeps a repeated Start from adding a second listener, which would post each
    // error twice. The callback holds a Handle instead of a raw pointer and does nothing once that
    // yields null.
    if (_useHttpLog && !_listenerId)
        _listenerId = Log::AddListener(
            [self = Handle<HttpLogSystem>(this)](const std::string& message, const std::string& stack, LogType type) {
                if (HttpLogSystem* system = self.Get()) system->OnHandleLog(message, stack, type);
            });
    if (_onStartRequest)
        if (Logger* logger = Logger::Ins()) logger->OpenHttpBugLogPanel();
}

void HttpLogSystem::OnDestroy() {
    StopListening();
    gIns.Release(this);
}

void HttpLogSystem::StopListening() {
    if (_listenerId) Log::RemoveListener(_listenerId);
    _listenerId = 0;
}

// Errors are posted each time, exceptions only while _submitOne is false; other levels are
// ignored. The flag is set before sending, so an exception logged during the send is not posted as
// well.
void HttpLogSystem::OnHandleLog(const std::string& logString, const std::string& stackTrace, LogType type) {
    if (!_useHttpLog) return;
    if (type == LogType::Exception) {
        if (_submitOne) return;
        _submitOne = true;
    } else if (type != LogType::Error) {
        return;
    }
    // These arguments select the session's version, player and nickname and this component's
    // _gameID; the two zeros leave "add" and "set" out of the form.
    SendHttpErrLog(logString + "\r\n" + stackTrace, "", 0, kUnlogin, 0, 0, -1);
}

// Each placeholder is resolved on its own: with player 42 logged in, uid 0 gives "42", while uid 5
// with the name "unlogin" gives id "5" beside player 42's nickname. A PlayerID of 0 counts as not
// logged in.
HttpRequest::Fields HttpLogSystem::ReportForm(const std::string& log, const std::string& ver, int64_t uid,
                                              const std::string& playerName, int64_t add, int64_t set,
                                              int gameID) const {
    const auto& session = DataCenter::GetIns();
    const auto& player = DataCenter::PlayerData();
    const bool loggedIn = player->PlayerID != 0;
    std::string playerId = uid != 0 ? std::to_string(uid) : loggedIn ? std::to_string(player->PlayerID) : "0";
    std::string name = playerName;
    if (playerName == kUnlogin) name = loggedIn ? player->NikeName : kUnlogin;
    std::string version = !ver.empty() ? ver : !session->Version.empty() ? session->Version : "Editor";
    HttpRequest::Fields form = {
        {"game_id", gameID == 108 || gameID == -1 ? _gameID : std::to_string(gameID)},
        {"game_name", _gameName},
        {"player_id", std::move(playerId)},
        {"player_name", std::move(name)},
        {"error_log", log},
        {"game_model", Device::DeviceName()},
        {"system_version", Device::OperatingSystem()},
        {"game_version", std::move(version)},
    };
    if (add != 0) form.emplace_back("add", std::to_string(add));
    if (set != 0) form.emplace_back("set", std::to_string(set));
    return form;
}

void HttpLogSystem::SendHttpErrLog(const std::string& log, const std::string& ver, int64_t uid,
                                   const std::string& playerName, int64_t add, int64_t set, int gameID) {
    // Drops all trailing slashes, so a base ending in "//" still gives a single slash before
    // "log".
    std::string base = _httpLogURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // A call can arrive before Awake, or on an instance that lost the claim, so the queue is
    // fetched here when missing.
    if (!_reportQueue) _reportQueue = HttpLogQueue::Shared();
    _reportQueue->Send(base + "/log/api-submit",
                       Logger::FitReportForm(ReportForm(log, ver, uid, playerName, add, set, gameID), _httpLogMaxBytes),
                       "error :");
}

CS_REFLECT(HttpLogSystem, "HttpLogSystem", "Posts every logged error, and a run's first exception, to the remote error log") {
    t.Base<Component>();
    t.Field("_useHttpLog", &HttpLogSystem::_useHttpLog).Doc("Whether anything is posted");
    t.Field("_onStartRequest", &HttpLogSystem::_onStartRequest).Doc("Whether the service has been reached");
    t.Field("_gameID", &HttpLogSystem::_gameID).Doc("The game id sent with reports");
    t.Field("_gameName", &HttpLogSystem::_gameName).Doc("The game name sent with reports");
    t.Field("_httpLogURL", &HttpLogSystem::_httpLogURL).Doc("Base address of the log service, without a path");
    t.Field("_httpLogMaxBytes", &HttpLogSystem::_httpLogMaxBytes).Doc("Largest report the log service takes, in bytes; longer ones are cut");
    // Writing false from a script lets one more exception be posted.
    t.Property(
        "_submitOne", [](const HttpLogSystem& s) { return s._submitOne; },
        [](HttpLogSystem& s, bool v) { s._submitOne = v; }).Doc("Whether the run's first exception has been posted");
    t.StaticProperty("Ins", [] { return Ins(); }).Doc("The process's error poster (nil when none)");
    t.Method("SendHttpErrLog", &HttpLogSystem::SendHttpErrLog).Doc("Posts a report; gameID 108 or -1, uid 0, name \"unlogin\" and an empty ver take the session's values", {"log", "ver", "uid", "playerName", "add", "set", "gameID"});
}

}  // namespace cs

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "diagnostics/ErrorLogLimit.h"
#include "engine/Component.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"

namespace cs {

class HttpLogQueue;

// Posts every error of the engine log, and the first exception of a run, to
// the remote error log ("/log/api-submit"), beside the Logger's own posting
// of exceptions; scripts post reports with fields of their choice through
// SendHttpErrLog. Reports the service cannot take wait in the report queue
// (HttpLogQueue). One for the process, reachable as HttpLogSystem.Ins.
class HttpLogSystem final : public Component {
    CS_OBJECT(HttpLogSystem)

    ~HttpLogSystem() override;
    static HttpLogSystem* Ins();

    // Posts a report. gameID 108 or -1 means "this component's _gameID";
    // uid 0 means "the session's player" (or "0" when not logged in); the
    // name "unlogin" means "the player's nickname" when logged in; an empty
    // ver means the session's content version, or "Editor" without one; add
    // and set are sent only when not 0.
    void SendHttpErrLog(const std::string& log, const std::string& ver, int64_t uid, const std::string& playerName,
                        int64_t add, int64_t set, int gameID);
    // The form SendHttpErrLog posts.
    HttpRequest::Fields ReportForm(const std::string& log, const std::string& ver, int64_t uid,
                                   const std::string& playerName, int64_t add, int64_t set, int gameID) const;

    void OnHandleLog(const std::string& logString, const std::string& stackTrace, LogType type);

    bool _useHttpLog = true;
    bool _onStartRequest = false;
    std::string _gameID;
    std::string _gameName;
    bool _submitOne = false;
    // Base address of the log service, without a path.
    std::string _httpLogURL = "http://127.0.0.1:8090";
    // Largest report body the log service takes (see Logger._httpLogMaxBytes).
    int _httpLogMaxBytes = kErrorLogBodyLimit;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    void StopListening();

    int _listenerId = 0;
    std::shared_ptr<HttpLogQueue> _reportQueue;
};

}  // namespace cs

/*
 * Answers one GET route with a key made from the transaction id, behind switches for failures and
 * delays. A request is first recorded, then uses up a pending failure, then waits, and only after
 * that has its parameters checked. One mutex guards the switches and the recorded targets; Stop
 * wakes waiting requests through the condition variable.
 */
#include "devserver/PayDataService.h"

#include <stdexcept>

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

namespace {
// Targets kept for the test hooks; older ones are dropped.
constexpr size_t kMaxTargets = 1000;
}  // namespace

void PayDataService::FailNext(int count) {
    if (count < 0) throw std::invalid_argument("a negative count");
    std::lock_guard lock(_mutex);
    // Replaces what is left of an earlier count, so 0 cancels it.
    _fail = count;
}

void PayDataService::Delay(std::chrono::milliseconds delay) {
    if (delay.count() < 0) throw std::invalid_argument("a negative delay");
    std::lock_guard lock(_mutex);
    _delay = delay;
}

std::vector<std::string> PayDataService::Targets() const {
    std::lock_guard lock(_mutex);
    return _targets;
}

void PayDataService::Stop() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _stopChanged.notify_all();
}

void PayDataService::Mount(httplib::Server& server) {
    server.Get("/client/ezPayGetData", [this](const httplib::Request& req, httplib::Response& res) {
        bool fail = false;
        {
            std::unique_lock lock(_mutex);
            if (_targets.size() >= kMaxTargets) _targets.erase(_targets.begin());
            _targets.push_back(req.target);
            if (_fail > 0) {
                --_fail;
                fail = true;
            }
            // wait_for releases the lock while it waits, so other requests and the hooks can go
            // on. It returns true once _stopping is set, at once if it already was; false means
            // the delay ran out.
            if (_delay.count() > 0 && _stopChanged.wait_for(lock, _delay, [this] { return _stopping; })) {
                AnswerJson(res, {{"status", 0}, {"message", "the server is stopping"}}, 503);
                return;
            }
        }
        if (fail) {
            AnswerJson(res, {{"status", 0}, {"message", "failed by the fault switch"}}, 500);
            return;
        }
        for (const char* key : {"txn_id", "amount"}) {
            if (req.get_param_value(key).empty()) {
                AnswerJson(res, {{"status", 0}, {"message", std::string(key) + " is required"}}, 400);
                return;
            }
        }
        const nlohmann::json inner = {{"status", 1}, {"data", "devkey-" + req.get_param_value("txn_id")}};
        AnswerJson(res, {{"status", 1}, {"data", JsonText(inner)}});
    });
}

}  // namespace cs::devserver

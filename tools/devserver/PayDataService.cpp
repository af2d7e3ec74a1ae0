#include "devserver/PayDataService.h"

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

void PayDataService::Mount(httplib::Server& server) {
    server.Get("/client/ezPayGetData", [](const httplib::Request& req, httplib::Response& res) {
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

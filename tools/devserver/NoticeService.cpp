/*
 * Answers two GET routes with JSON lists copied from the sample data, which the setters can
 * replace while the server runs. Mount registers handlers that hold this object's address, so it
 * must outlive the server's use of them. One mutex guards both lists.
 */
#include "devserver/NoticeService.h"

#include <stdexcept>
#include <utility>

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

NoticeService::NoticeService(const SampleData& data, std::string basePath, WebTraffic& traffic)
    : _basePath(std::move(basePath)),
      _traffic(traffic),
      _popup(data.popupNotices),
      _rolling(data.rollingNotices) {
    if (!IsBasePath(_basePath)) throw std::invalid_argument("NoticeService: bad base path " + _basePath);
}

void NoticeService::Mount(httplib::Server& server) {
    const std::string base = LiteralPattern(_basePath) + "notice/";
    for (const auto& [name, answered] : {std::pair{"popup", &_popup}, {"rolling", &_rolling}}) {
        const std::string path = std::string("notice/") + name;
        nlohmann::json* list = answered;
        // The handler holds a pointer to the member, not a copy of the list, so a later SetPopup
        // or SetRolling shows in the next answer.
        server.Get(base + name, [this, path, list](const httplib::Request& req, httplib::Response& res) {
            _traffic.Serve(path, req, res, [this, list](const httplib::Request&, httplib::Response& answer) {
                std::lock_guard lock(_mutex);
                AnswerJson(answer, *list);
            });
        });
    }
}

void NoticeService::SetPopup(nlohmann::json popup) {
    std::lock_guard lock(_mutex);
    _popup = std::move(popup);
}

void NoticeService::SetRolling(nlohmann::json rolling) {
    std::lock_guard lock(_mutex);
    _rolling = std::move(rolling);
}

}  // namespace cs::devserver

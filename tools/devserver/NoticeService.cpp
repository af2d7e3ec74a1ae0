#include "devserver/NoticeService.h"

#include <stdexcept>
#include <utility>

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

NoticeService::NoticeService(const SampleData& data, std::string basePath)
    : _basePath(std::move(basePath)), _popup(data.popupNotices), _rolling(data.rollingNotices) {
    if (!IsBasePath(_basePath)) throw std::invalid_argument("NoticeService: bad base path " + _basePath);
}

void NoticeService::Mount(httplib::Server& server) {
    const std::string base = LiteralPattern(_basePath) + "notice/";
    server.Get(base + "popup",
               [this](const httplib::Request&, httplib::Response& res) { AnswerJson(res, _popup); });
    server.Get(base + "rolling",
               [this](const httplib::Request&, httplib::Response& res) { AnswerJson(res, _rolling); });
}

}  // namespace cs::devserver

#pragma once

#include <mutex>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/SampleData.h"
#include "devserver/WebTraffic.h"

namespace cs::devserver {

// The notices of the web service, under its base path: GET "notice/popup"
// and "notice/rolling" answer JSON arrays, the sample data's to begin with.
class NoticeService {
public:
    // `basePath` must satisfy IsBasePath (std::invalid_argument otherwise).
    // Every request goes through `traffic` (recorded, fault switches).
    NoticeService(const SampleData& data, std::string basePath, WebTraffic& traffic);

    void Mount(httplib::Server& server);

    // Test hooks: the lists answered from the next request on (any JSON, so a
    // test can also serve what a broken service would).
    void SetPopup(nlohmann::json popup);
    void SetRolling(nlohmann::json rolling);

private:
    std::string _basePath;
    WebTraffic& _traffic;
    std::mutex _mutex;
    nlohmann::json _popup;
    nlohmann::json _rolling;
};

}  // namespace cs::devserver

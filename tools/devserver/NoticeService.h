#pragma once

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/SampleData.h"

namespace cs::devserver {

// The notices of the web service, under its base path: GET "notice/popup"
// and "notice/rolling" answer the sample data's JSON arrays.
class NoticeService {
public:
    // `basePath` must satisfy IsBasePath (std::invalid_argument otherwise).
    NoticeService(const SampleData& data, std::string basePath);

    void Mount(httplib::Server& server);

private:
    std::string _basePath;
    nlohmann::json _popup;
    nlohmann::json _rolling;
};

}  // namespace cs::devserver

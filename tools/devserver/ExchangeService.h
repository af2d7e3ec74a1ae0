#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/SampleData.h"
#include "devserver/WebTraffic.h"

namespace cs::devserver {

// The exchange store of the web service, under its base path: GET
// "exchange/mall" and "exchange/typelist"; form posts "exchange/recordslist",
// "exchange/isexist", "exchange/subpostal", "exchange/addpack" and
// "exchange/addcoupon". Every answer is a JSON object with "status" (1 done,
// 0 not) and "message". Exchanges and saved addresses live in memory, starting
// from the sample data.
class ExchangeService {
public:
    // `basePath` must satisfy IsBasePath (std::invalid_argument otherwise).
    // Every request goes through `traffic` (recorded, fault switches).
    ExchangeService(const SampleData& data, std::string basePath, WebTraffic& traffic);

    void Mount(httplib::Server& server);

private:
    void Records(const httplib::Request& req, httplib::Response& res);
    void IsExist(const httplib::Request& req, httplib::Response& res);
    void SubPostal(const httplib::Request& req, httplib::Response& res);
    // `kind` "pack" (field "PackId") or "coupon" (field "CouponId").
    void Exchange(const httplib::Request& req, httplib::Response& res, const std::string& kind);

    std::string _basePath;
    WebTraffic& _traffic;
    std::mutex _mutex;
    nlohmann::json _types;
    nlohmann::json _products;
    nlohmann::json _records;
    std::map<int64_t, nlohmann::json> _addresses;  // by user id
    int64_t _nextRecordId = 1;
};

}  // namespace cs::devserver

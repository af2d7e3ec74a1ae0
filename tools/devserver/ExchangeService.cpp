/*
 * Serves a small exchange shop from JSON values held in memory. The constructor copies the sample
 * data, and Mount registers the routes, wrapping each handler so that it runs through
 * WebTraffic::Serve. Handlers parse their form fields first and answer HTTP 400 for bad ones; only
 * then do they take _mutex, which guards products, records and addresses against the server's
 * worker threads. An exchange lowers a product's stock and appends a record, which later record
 * lists show; nothing is written back to the sample data.
 */
#include "devserver/ExchangeService.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/core.h>

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

namespace {

using nlohmann::json;

// Members of `extra` are merged into the body and would replace "status" or "message" if they had
// the same key. The default `extra` is a JSON null, which update() refuses with an exception,
// hence the is_object test.
void Answer(httplib::Response& res, int code, const std::string& message, json extra = {}) {
    json body = {{"status", code}, {"message", message}};
    if (extra.is_object()) body.update(extra);
    AnswerJson(res, body);
}

// For requests whose fields are missing or malformed. Refusals of a well-formed request, such as
// too little stock, go through Answer with status 0 and set no HTTP error code.
void BadRequest(httplib::Response& res, const std::string& message) {
    AnswerJson(res, {{"status", 0}, {"message", message}}, 400);
}

// A missing field and one that ParseDecimal does not accept both come back empty, so callers need
// one test for the two.
std::optional<int64_t> IntField(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? ParseDecimal(req.get_param_value(name)) : std::nullopt;
}

// Local time of the machine the server runs on, not UTC.
std::string Now() {
    return fmt::format("{:%Y-%m-%d %H:%M:%S}", fmt::localtime(std::time(nullptr)));
}

}  // namespace

ExchangeService::ExchangeService(const SampleData& data, std::string basePath, WebTraffic& traffic)
    : _basePath(std::move(basePath)),
      _traffic(traffic),
      _types(data.types),
      _products(data.products),
      _records(data.records) {
    if (!IsBasePath(_basePath)) throw std::invalid_argument("ExchangeService: bad base path " + _basePath);
    // If the sample data holds two addresses for one user, the later one replaces the earlier.
    for (const json& address : data.addresses) _addresses[address["userId"].get<int64_t>()] = address;
    // New ids start one above the highest sample id: records 3 and 7 give 8. Records without an
    // integer id are passed over, and with none at all the first id stays 1.
    for (const json& record : _records)
        if (record.contains("id") && record["id"].is_number_integer())
            _nextRecordId = std::max(_nextRecordId, record["id"].get<int64_t>() + 1);
}

void ExchangeService::Mount(httplib::Server& server) {
    const std::string base = LiteralPattern(_basePath) + "exchange/";
    // Each route goes through the traffic record and its fault switches.
    const auto route = [this](const std::string& name, httplib::Server::Handler handler) {
        // The returned closure owns its name and handler, since httplib keeps it long after Mount
        // has returned. It also holds `this`, so the service must outlive the server's last
        // request.
        return [this, path = "exchange/" + name, handler = std::move(handler)](const httplib::Request& req,
                                                                               httplib::Response& res) {
            _traffic.Serve(path, req, res, handler);
        };
    };
    server.Get(base + "mall", route("mall", [this](const httplib::Request&, httplib::Response& res) {
                   // The lock is held while the products are copied into the answer, so an
                   // exchange on another thread cannot change a stock halfway through.
                   std::lock_guard lock(_mutex);
                   Answer(res, 1, "", {{"data", _products}});
               }));
    server.Get(base + "typelist", route("typelist", [this](const httplib::Request&, httplib::Response& res) {
                   std::lock_guard lock(_mutex);
                   Answer(res, 1, "", {{"data", _types}});
               }));
    server.Post(base + "recordslist",
                route("recordslist", [this](const auto& req, auto& res) { Records(req, res); }));
    server.Post(base + "isexist",
                route("isexist", [this](const auto& req, auto& res) { IsExist(req, res); }));
    server.Post(base + "subpostal",
                route("subpostal", [this](const auto& req, auto& res) { SubPostal(req, res); }));
    server.Post(base + "addpack",
                route("addpack", [this](const auto& req, auto& res) { Exchange(req, res, "pack"); }));
    server.Post(base + "addcoupon",
                route("addcoupon", [this](const auto& req, auto& res) { Exchange(req, res, "coupon"); }));
}

void ExchangeService::Records(const httplib::Request& req, httplib::Response& res) {
    const auto user = IntField(req, "UserId");
    if (!user) return BadRequest(res, "UserId 无效");
    std::lock_guard lock(_mutex);
    // Starts as an array, so a user without records gets [] and not null.
    json mine = json::array();
    for (const json& record : _records)
        if (record["userId"] == *user) mine.push_back(record);
    Answer(res, 1, "", {{"data", mine}});
}

void ExchangeService::IsExist(const httplib::Request& req, httplib::Response& res) {
    const auto user = IntField(req, "UserId");
    if (!user) return BadRequest(res, "UserId 无效");
    std::lock_guard lock(_mutex);
    auto it = _addresses.find(*user);
    const bool exists = it != _addresses.end();
    // "data" is present either way: the saved address, or null when there is none.
    Answer(res, 1, "", {{"isexist", exists}, {"data", exists ? it->second : json(nullptr)}});
}

// The address is put together and checked outside the lock and stored only when all four fields
// are filled, so a refused post leaves an earlier address as it was. An accepted one replaces it
// whole.
void ExchangeService::SubPostal(const httplib::Request& req, httplib::Response& res) {
    const auto user = IntField(req, "UserId");
    if (!user) return BadRequest(res, "UserId 无效");
    json address = {{"userId", *user}};
    for (const auto& [field, key] :
         {std::pair{"Name", "name"}, {"Mobile", "mobile"}, {"Area", "area"}, {"Address", "address"}}) {
        // httplib gives an empty string for a field that was not sent, so missing and empty fields
        // are refused alike.
        const std::string value = req.get_param_value(field);
        if (value.empty()) return BadRequest(res, fmt::format("{} 不能为空", field));
        address[key] = value;
    }
    std::lock_guard lock(_mutex);
    _addresses[*user] = std::move(address);
    Answer(res, 1, "保存成功");
}

// Finding the product, checking and lowering its stock and adding the record happen under one
// lock, so two requests cannot both take the last item. With a stock of 5, a Count of 3 leaves 2,
// and a second Count of 3 is refused with nothing changed.
void ExchangeService::Exchange(const httplib::Request& req, httplib::Response& res, const std::string& kind) {
    const char* idField = kind == "pack" ? "PackId" : "CouponId";
    const auto user = IntField(req, "UserId");
    const auto productId = IntField(req, idField);
    const auto count = IntField(req, "Count");
    if (!user) return BadRequest(res, "UserId 无效");
    if (!productId) return BadRequest(res, fmt::format("{} 无效", idField));
    if (!count || *count < 1) return BadRequest(res, "Count 无效");

    std::lock_guard lock(_mutex);
    json* product = nullptr;
    // An id has to match together with its kind, so a pack and a coupon may share an id. The
    // pointer stays valid because _products does not grow or shrink and the lock is held to the
    // end.
    for (json& p : _products)
        if (p["kind"] == kind && p["id"] == *productId) product = &p;
    if (!product) return Answer(res, 0, "商品不存在");
    // A product without a "stock" member is never used up.
    if (product->contains("stock")) {
        const int64_t stock = (*product)["stock"].get<int64_t>();
        if (stock < *count) return Answer(res, 0, "库存不足");
        (*product)["stock"] = stock - *count;
    }
    _records.push_back({{"id", _nextRecordId++},
                        {"userId", *user},
                        {"kind", kind},
                        {"productId", *productId},
                        {"name", (*product)["name"]},
                        {"count", *count},
                        {"time", Now()}});
    Answer(res, 1, "兑换成功");
}

}  // namespace cs::devserver

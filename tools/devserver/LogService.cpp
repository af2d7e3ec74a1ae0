/*
 * Serves the error log over HTTP: clients post reports, and a viewer pages through them, marks
 * them solved or deletes them. Each handler first checks its form fields and answers 400 for a bad
 * one, then makes a single call to the store. A store result without a value becomes 500 with the
 * store's error text, and a change or deletion that touched no entry becomes 404. All answers go
 * through Answer, which gives them the same basic shape.
 */
#include "devserver/LogService.h"

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "devserver/HttpHelpers.h"
#include "diagnostics/ErrorLogLimit.h"

namespace cs::devserver {

namespace {

// httplib refuses (413) a form body above its limit before a handler runs;
// the client cuts its reports to the same number.
static_assert(CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH == kErrorLogBodyLimit);

// Most reports one post may stand for.
constexpr int64_t kMaxRepeat = 1000000;

// Highest page number accepted, so that the offset never overflows.
constexpr int64_t kMaxPage = std::numeric_limits<int32_t>::max();

void Answer(httplib::Response& res, int status, const std::string& message, nlohmann::json extra = {}) {
    // The body repeats the outcome as 1 or 0, separate from the HTTP status: a 404 carries
    // "status": 0.
    nlohmann::json body = {{"status", status == 200 ? 1 : 0}, {"message", message}};
    // The default `extra` is a JSON null, not an object, so nothing is merged then. A key in
    // `extra` replaces one of the same name.
    if (extra.is_object()) body.update(extra);
    AnswerJson(res, body, status);
}

std::optional<std::string> Field(const httplib::Request& req, const char* name) {
    // Keeps a missing field apart from an empty one, which get_param_value alone would both give
    // as "".
    if (!req.has_param(name)) return std::nullopt;
    return req.get_param_value(name);
}

// The form's "id" as an entry id, or nothing.
std::optional<int64_t> EntryId(const httplib::Request& req) {
    const auto id = Field(req, "id");
    return id ? ParseDecimal(*id) : std::nullopt;
}

}  // namespace

LogService::LogService(LogStore& store, int64_t pageSize) : _store(store), _pageSize(pageSize) {
    // Checked once here, so GetContent can hand the size to the store without another test.
    if (pageSize < 1) throw std::invalid_argument("LogService: the page size must be at least 1");
}

void LogService::Mount(httplib::Server& server) {
    // The routes keep `this`, so the service must outlive the server's use of them.
    server.Post("/log/api-submit", [this](const auto& req, auto& res) { Submit(req, res); });
    server.Post("/log/get-content", [this](const auto& req, auto& res) { GetContent(req, res); });
    server.Post("/log/change-status", [this](const auto& req, auto& res) { ChangeStatus(req, res); });
    server.Post("/log/delete", [this](const auto& req, auto& res) { Delete(req, res); });
}

void LogService::Submit(const httplib::Request& req, httplib::Response& res) {
    const auto errorLog = Field(req, "error_log");
    // The field only has to be present; an empty text goes on to the store.
    if (!errorLog) return Answer(res, 400, "error_log is required");
    int64_t repeat = 1;
    if (const auto repeatText = Field(req, "repeat")) {
        const auto parsed = ParseDecimal(*repeatText);
        // "0", "1000001" and "abc" are all refused, while a post without the field counts as one
        // report.
        if (!parsed || *parsed < 1 || *parsed > kMaxRepeat)
            return Answer(res, 400, "repeat must be a count from 1 to 1000000");
        repeat = *parsed;
    }
    // The values are matched by position, so their order must follow ErrorReport. Apart from
    // error_log and repeat, a missing field becomes an empty string instead of an error.
    const ErrorReport report{req.get_param_value("game_id"),
                             req.get_param_value("game_name"),
                             req.get_param_value("player_id"),
                             req.get_param_value("player_name"),
                             *errorLog,
                             req.get_param_value("game_model"),
                             req.get_param_value("system_version"),
                             req.get_param_value("game_version"),
                             req.get_param_value("add"),
                             req.get_param_value("set"),
                             repeat};
    std::string error;
    const auto stored = _store.Submit(report, &error);
    if (!stored) return Answer(res, 500, error);
    // Id and counter are sent as JSON strings, unlike the number in the answer to a deletion.
    Answer(res, 200, "ok",
           {{"id", std::to_string(stored->id)}, {"counter", std::to_string(stored->counter)}});
}

void LogService::GetContent(const httplib::Request& req, httplib::Response& res) {
    const auto pageText = Field(req, "pageCurrent");
    const auto page = pageText ? ParseDecimal(*pageText) : std::nullopt;
    // A missing field, text that is no number, 0 and anything above 2147483647 all end here.
    if (!page || *page < 1 || *page > kMaxPage)
        return Answer(res, 400, "pageCurrent must be a page number from 1");
    std::string error;
    // Without a game_id field the store receives no filter value; an empty field is passed on as
    // an empty string.
    const auto entries = _store.Page(*page, _pageSize, Field(req, "game_id"), &error);
    if (!entries) return Answer(res, 500, error);
    Answer(res, 200, "ok", {{"data", *entries}});
}

void LogService::ChangeStatus(const httplib::Request& req, httplib::Response& res) {
    const auto id = EntryId(req);
    const auto solve = Field(req, "solve");
    if (!id) return Answer(res, 400, "id must be an entry id");
    // A missing field compares unequal to both texts and is refused here, so dereferencing `solve`
    // below is valid.
    if (solve != "0" && solve != "1") return Answer(res, 400, "solve must be \"0\" or \"1\"");
    std::string error;
    const auto changed = _store.SetSolved(*id, *solve == "1", &error);
    if (!changed) return Answer(res, 500, error);
    // The store ran without error but changed no entry, which is different from the failure above.
    if (*changed == 0) return Answer(res, 404, "no such entry");
    Answer(res, 200, "ok");
}

// Mode "0" deletes the entry; mode "1" (a long press on the row) also deletes
// every other entry with the posted error text.
void LogService::Delete(const httplib::Request& req, httplib::Response& res) {
    const auto id = EntryId(req);
    const auto mode = Field(req, "mode");
    if (!id) return Answer(res, 400, "id must be an entry id");
    if (mode != "0" && mode != "1") return Answer(res, 400, "mode must be \"0\" or \"1\"");
    const auto log = Field(req, "log");
    // Mode "1" with a missing or empty log text falls back to deleting just the entry with this
    // id, so an empty text is not used to match other entries.
    const bool sameText = *mode == "1" && log && !log->empty();
    std::string error;
    const auto deleted = _store.Delete(*id, sameText ? log : std::nullopt, &error);
    if (!deleted) return Answer(res, 500, error);
    // The count is included here as well, so a client can read "deleted" in both the 404 and the
    // 200 answer.
    if (*deleted == 0) return Answer(res, 404, "no such entry", {{"deleted", 0}});
    Answer(res, 200, "ok", {{"deleted", *deleted}});
}

}  // namespace cs::devserver

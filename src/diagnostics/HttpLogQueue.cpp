/*
 * Delivers error reports to the log service and keeps those that failed for a temporary reason
 * until they get through. Send posts directly while nothing waits; Pump, which has to be called
 * regularly, collects finished posts, moves failures worth repeating into _waiting and retries the
 * front report, one attempt at a time, after a growing delay. Equal reports are merged into one
 * with a counter, which is sent as a repeat field. The waiting list is written to a file and read
 * back by the constructor, so it survives a restart.
 */
#include "diagnostics/HttpLogQueue.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "diagnostics/LogFiles.h"
#include "engine/Application.h"
#include "engine/DataFolderNames.h"
#include "engine/Engine.h"
#include "engine/Log.h"

namespace cs {

namespace {

constexpr const char* kRepeatField = "repeat";
// Load accepts only this number, so raising it makes files of the earlier layout be set aside
// instead of read.
constexpr int kFileVersion = 1;

const std::string* FieldOf(const HttpRequest::Fields& form, std::string_view name) {
    for (const auto& [key, value] : form)
        if (key == name) return &value;
    return nullptr;
}

std::string FieldText(const HttpRequest::Fields& form, std::string_view name) {
    const std::string* value = FieldOf(form, name);
    return value ? *value : std::string();
}

// Reports that the service would count as one entry: same address, game,
// version and text (message and stack).
bool SameReport(const HttpLogQueue::Report& report, const std::string& url, const HttpRequest::Fields& form) {
    if (report.url != url) return false;
    // Other fields, such as those naming the player, may differ. A missing field compares equal to
    // an empty one.
    for (const char* name : {"error_log", "game_id", "game_name", "game_version"})
        if (FieldText(report.form, name) != FieldText(form, name)) return false;
    return true;
}

HttpRequest::Fields WithRepeat(HttpRequest::Fields form, int64_t counter) {
    // Any repeat field already in the form is removed first, so the form never carries two. A
    // counter of 3 adds "3"; a counter of 1 adds no field.
    form.erase(std::remove_if(form.begin(), form.end(), [](const auto& f) { return f.first == kRepeatField; }),
               form.end());
    if (counter > 1) form.emplace_back(kRepeatField, std::to_string(counter));
    return form;
}

}  // namespace

std::shared_ptr<HttpLogQueue> HttpLogQueue::Shared() {
    // Holds weak pointers, so a queue lives only as long as its users and writes its last changes
    // when the final one lets go. The next call then builds a new queue, which loads that file.
    static std::map<std::string, std::weak_ptr<HttpLogQueue>> queues;
    const std::string path =
        Application::PersistentDataPath() + "/" + std::string(DataFolderNames::kErrorReportQueue);
    if (auto queue = queues[path].lock()) return queue;
    auto queue = std::make_shared<HttpLogQueue>(path);
    queues[path] = queue;
    if (Engine* engine = Engine::TryCurrent())
        engine->AddFrameHook([weak = std::weak_ptr<HttpLogQueue>(queue)] {
            if (auto q = weak.lock()) q->Pump();
        });
    return queue;
}

HttpLogQueue::HttpLogQueue(std::string filePath, RetryDelay::Policy policy)
    : _filePath(std::move(filePath)), _delay(policy) {
    Load();
}

HttpLogQueue::~HttpLogQueue() {
    Flush();
}

double HttpLogQueue::Now() {
    const Engine* engine = Engine::TryCurrent();
    return engine ? engine->GetTime().time : 0;
}

void HttpLogQueue::Send(std::string url, HttpRequest::Fields form, std::string failurePrefix) {
    // While reports wait, new ones line up behind them instead of each trying a service that has
    // just failed.
    if (!_waiting.empty()) {
        Enqueue(std::move(url), std::move(form), 1);
        return;
    }
    // The form is passed without being moved, because the Direct entry keeps it for queueing
    // should the post fail.
    auto request = HttpRequest::PostForm(url, form);
    _direct.push_back({std::move(request), std::move(url), std::move(form), std::move(failurePrefix)});
}

void HttpLogQueue::Pump() {
    // The posts of Send: a failure is written as the caller asked; one worth
    // trying again goes to the queue.
    for (size_t i = 0; i < _direct.size();) {
        if (!_direct[i].request->IsDone()) {
            ++i;
            continue;
        }
        // Moved out before the erase, as the element is needed afterwards. The index does not
        // advance here: the next entry has slid into this place.
        Direct done = std::move(_direct[i]);
        _direct.erase(_direct.begin() + static_cast<std::ptrdiff_t>(i));
        if (done.request->Error().empty()) continue;
        Log::Info(done.failurePrefix + done.request->Error());
        if (!IsRetryable(*done.request)) continue;
        // Only the failure that starts the queue sets the delay. If three direct posts fail in the
        // same frame, the first calls Backoff and the other two just join, so one outage does not
        // lengthen the delay three times.
        const bool wasEmpty = _waiting.empty();
        Enqueue(std::move(done.url), std::move(done.form), 1);
        if (wasEmpty) Backoff(*done.request);
    }

    // Finishing comes before starting, so after a success the next report can go out in the same
    // call.
    if (_attempt && _attempt->IsDone()) FinishAttempt();
    if (!_attempt && !_waiting.empty() && Now() >= _nextAttempt) {
        // Remembers how many repeats this post stands for, since the front's counter may grow
        // before the answer comes.
        _attemptCounter = _waiting.front().counter;
        _attempt = HttpRequest::PostForm(_waiting.front().url, WithRepeat(_waiting.front().form, _attemptCounter));
    }
    // Changes are gathered and written at most once per kSaveInterval, so a burst of reports does
    // not rewrite the file each time.
    if (_dirty && Now() - _lastWrite >= kSaveInterval) Flush();
}

void HttpLogQueue::FinishAttempt() {
    const std::shared_ptr<HttpRequest> attempt = std::move(_attempt);
    _attempt.reset();
    if (_waiting.empty()) return;
    // The front is still the report that was posted: while an attempt runs, Enqueue appends at the
    // back and drops only from index 1 on.
    Report& front = _waiting.front();
    if (attempt->Error().empty()) {
        // Repeats that arrived while it was on its way wait for the next post.
        front.counter -= _attemptCounter;
        // If the post carried 2 and one more arrived meanwhile, the counter goes from 3 to 1 and
        // the report stays for another post.
        if (front.counter <= 0) _waiting.erase(_waiting.begin());
        _delay.Reset();
        _nextAttempt = 0;
        Save();
        return;
    }
    if (IsRetryable(*attempt)) {
        Backoff(*attempt);
        return;
    }
    // The service refuses this report for good (a 4xx answer): keeping it would block the rest.
    Log::Warning(fmt::format("HttpLogQueue: the log service refused a waiting report ({}); it is dropped",
                             attempt->Error()));
    _waiting.erase(_waiting.begin());
    Save();
}

void HttpLogQueue::Backoff(const HttpRequest& request) {
    // Next is called even when the service names its own wait, so the delay keeps growing over
    // repeated failures. The service's value then takes precedence, whether shorter or longer.
    const double grown = _delay.Next();
    const std::optional<double> asked = RetryAfter(request);
    _nextAttempt = Now() + (asked ? *asked : grown);
}

void HttpLogQueue::Enqueue(std::string url, HttpRequest::Fields form, int64_t counter) {
    for (Report& report : _waiting) {
        if (!SameReport(report, url, form)) continue;
        // Merging keeps the report's place in the queue and leaves the queue's length unchanged,
        // so repeats never push out another report.
        report.counter += counter;
        report.form = std::move(form);  // the latest reporter, as the service keeps it
        Save();
        return;
    }
    _waiting.push_back({std::move(url), std::move(form), counter});
    if (_waiting.size() > kCapacity) {
        // The report being posted stays until its answer comes.
        const size_t oldest = _attempt ? 1 : 0;
        Log::Warning("HttpLogQueue: the queue is full; the oldest waiting report is dropped");
        _waiting.erase(_waiting.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
    Save();
}

double HttpLogQueue::SecondsToNextAttempt() const {
    return std::max(_nextAttempt - Now(), 0.0);
}

size_t HttpLogQueue::Running() const {
    return _direct.size() + (_attempt ? 1 : 0);
}

// Failures that may pass with time: no connection, a 5xx status or 429. A 404 or 400 would come
// back the same, so such a report is not tried again.
bool HttpLogQueue::IsRetryable(const HttpRequest& request) {
    if (request.IsNetworkError()) return true;
    return request.IsHttpError() && (request.Status() >= 500 || request.Status() == 429);
}

// Reads the header as whole seconds: " 120" gives 120. The date form, "12.5" and negative numbers
// give no value, and Backoff then uses its own delay. Large values are cut to kLongestRetryAfter.
std::optional<double> HttpLogQueue::RetryAfter(const HttpRequest& request) {
    const auto it = request.Headers().find("retry-after");
    if (it == request.Headers().end()) return std::nullopt;
    std::string_view text = it->second;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    long long seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || seconds < 0) return std::nullopt;
    return std::min(static_cast<double>(seconds), kLongestRetryAfter);
}

// {"version": 1, "reports": [{"url": "...", "counter": n, "form": [[name, value], ...]}, ...]}
void HttpLogQueue::Flush() {
    if (!_dirty) return;
    _dirty = false;
    _lastWrite = Now();
    nlohmann::json reports = nlohmann::json::array();
    for (const Report& report : _waiting) {
        nlohmann::json form = nlohmann::json::array();
        // A name and a value in braces become a two-element array, the shape Load expects. Pairs
        // are used instead of an object because they keep the order of the fields and any repeated
        // names.
        for (const auto& [name, value] : report.form) form.push_back({name, value});
        reports.push_back({{"url", report.url}, {"counter", report.counter}, {"form", std::move(form)}});
    }
    const nlohmann::json file = {{"version", kFileVersion}, {"reports", std::move(reports)}};
    // Invalid UTF-8 in a report is written as U+FFFD rather than failing the whole file.
    const std::string error =
        LogFiles::Replace(_filePath, file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (!error.empty()) Log::Warning("HttpLogQueue: " + error);
}

// The file is the client's own, but it may be damaged (a full disk, an
// edit): anything of the wrong shape is left out, and a file that cannot be
// read at all is set aside under a ".bad" name so that it is not lost.
void HttpLogQueue::Load() {
    std::error_code ec;
    if (!std::filesystem::exists(_filePath, ec)) return;
    const uintmax_t size = std::filesystem::file_size(_filePath, ec);
    nlohmann::json file;
    // If the size cannot be read or is too large, the file is not opened and the JSON value stays
    // null, which fails the check below just as malformed text does.
    if (!ec && size <= kLargestFile) {
        std::ifstream in(_filePath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        file = nlohmann::json::parse(text.str(), nullptr, false);
    }
    // The object test has to come first, because value() throws on anything that is not an object.
    const bool readable = file.is_object() && file.value("version", 0) == kFileVersion &&
                          file.contains("reports") && file["reports"].is_array();
    if (!readable) {
        // The ending is whatever the damaged file's name has beyond the normal queue name, added
        // to the actual path so that the file stays in its folder.
        const std::string aside = _filePath + std::string(DataFolderNames::kErrorReportQueueDamaged.substr(
                                                   DataFolderNames::kErrorReportQueue.size()));
        Log::Warning(fmt::format("HttpLogQueue: {} is damaged; set aside as {}", _filePath, aside));
        std::filesystem::rename(_filePath, aside, ec);
        return;
    }
    for (const nlohmann::json& entry : file["reports"]) {
        // Reports are stored in queue order, so reaching the limit keeps the ones at the front.
        if (_waiting.size() >= kCapacity) break;
        if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() ||
            !entry.contains("form") || !entry["form"].is_array() || !entry.contains("counter") ||
            !entry["counter"].is_number_integer())
            continue;
        Report report{entry["url"].get<std::string>(), {}, entry["counter"].get<int64_t>()};
        // A counter below 1 would mean nothing to send, and the upper bound leaves out absurd
        // values from an edited file.
        bool wellFormed = report.counter >= 1 && report.counter <= kLargestCounter;
        for (const nlohmann::json& field : entry["form"]) {
            if (!field.is_array() || field.size() != 2 || !field[0].is_string() || !field[1].is_string()) {
                // One bad field rejects the whole report, so a report is never sent with part of
                // its form lost.
                wellFormed = false;
                break;
            }
            report.form.emplace_back(field[0].get<std::string>(), field[1].get<std::string>());
        }
        if (wellFormed) _waiting.push_back(std::move(report));
    }
}

}  // namespace cs

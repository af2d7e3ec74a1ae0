/*
 * Logs requests under one mutex and sums them up on demand. Record hands out a number by which
 * later calls to Answered and Sent find the entry, so status and bytes can be filled in as the
 * answer proceeds. The log grows until Reset; the readers return copies, which stay valid once the
 * lock is released.
 */
#include "devserver/RequestStats.h"

namespace cs::devserver {

size_t RequestStats::Record(const std::string& name, std::string range, std::string ifRange) {
    std::lock_guard lock(_mutex);
    ++_counts[name];
    _order.push_back(name);
    _requests.push_back({name, std::move(range), std::move(ifRange), 0, 0});
    return _first + _requests.size() - 1;
}

void RequestStats::Answered(size_t request, int status) {
    std::lock_guard lock(_mutex);
    // A number from before the last Reset() lies below _first and is ignored: after three requests
    // and a reset, _first is 3, so a late answer to request 1 changes nothing and the next request
    // gets number 3.
    if (request >= _first && request - _first < _requests.size()) _requests[request - _first].status = status;
}

void RequestStats::Sent(size_t request, int64_t bytes) {
    std::lock_guard lock(_mutex);
    if (request >= _first && request - _first < _requests.size()) _requests[request - _first].sent += bytes;
}

void RequestStats::Reset() {
    std::lock_guard lock(_mutex);
    _counts.clear();
    _order.clear();
    // Answers still being sent belong to the requests before the reset.
    _first += _requests.size();
    _requests.clear();
}

int RequestStats::Count(const std::string& name) const {
    std::lock_guard lock(_mutex);
    auto it = _counts.find(name);
    return it == _counts.end() ? 0 : it->second;
}

std::vector<std::string> RequestStats::Order() const {
    std::lock_guard lock(_mutex);
    return _order;
}

std::vector<RequestStats::Request> RequestStats::Requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

int64_t RequestStats::BytesSent(const std::string& name) const {
    std::lock_guard lock(_mutex);
    int64_t sent = 0;
    for (const Request& request : _requests)
        if (request.name == name) sent += request.sent;
    return sent;
}

nlohmann::json RequestStats::ToJson() const {
    std::lock_guard lock(_mutex);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, count] : _counts) out[name] = count;
    // Assigned after the counts, so the list replaces a count stored under the same key.
    out["order"] = _order;
    return out;
}

nlohmann::json RequestStats::RequestsJson() const {
    std::lock_guard lock(_mutex);
    nlohmann::json requests = nlohmann::json::array();
    for (const Request& r : _requests)
        requests.push_back(
            {{"name", r.name}, {"range", r.range}, {"ifRange", r.ifRange}, {"status", r.status}, {"sent", r.sent}});
    return requests;
}

}  // namespace cs::devserver

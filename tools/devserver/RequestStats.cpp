#include "devserver/RequestStats.h"

namespace cs::devserver {

void RequestStats::Record(const std::string& name) {
    std::lock_guard lock(_mutex);
    ++_counts[name];
    _order.push_back(name);
}

void RequestStats::Reset() {
    std::lock_guard lock(_mutex);
    _counts.clear();
    _order.clear();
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

nlohmann::json RequestStats::ToJson() const {
    std::lock_guard lock(_mutex);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, count] : _counts) out[name] = count;
    out["order"] = _order;
    return out;
}

}  // namespace cs::devserver

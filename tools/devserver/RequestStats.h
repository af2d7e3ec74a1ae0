#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cs::devserver {

// Requests per content file name and the order they came in, shared by the
// request threads.
class RequestStats {
public:
    void Record(const std::string& name);
    void Reset();

    int Count(const std::string& name) const;
    // Every recorded request's name, oldest first (a name repeats per request).
    std::vector<std::string> Order() const;

    // {name: count, ..., "order": [names]}. The key "order" always holds the
    // list; a file that is itself named "order" is counted only in the list.
    nlohmann::json ToJson() const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, int> _counts;
    std::vector<std::string> _order;
};

}  // namespace cs::devserver

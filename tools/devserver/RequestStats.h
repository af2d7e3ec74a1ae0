#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cs::devserver {

// Requests per content file name and the order they came in, shared by the
// request threads; also, per request, the range it asked for, the answer's
// status and the body bytes the server sent.
class RequestStats {
public:
    struct Request {
        std::string name;
        std::string range;    // the Range header, empty without one
        std::string ifRange;  // the If-Range header, empty without one
        int status = 0;       // 0 until answered
        int64_t sent = 0;     // body bytes written to the connection so far
    };

    // Counts one request; gives its number for Answered() and Sent().
    size_t Record(const std::string& name, std::string range = {}, std::string ifRange = {});
    void Answered(size_t request, int status);
    void Sent(size_t request, int64_t bytes);
    void Reset();

    int Count(const std::string& name) const;
    // Every recorded request's name, oldest first (a name repeats per request).
    std::vector<std::string> Order() const;
    std::vector<Request> Requests() const;
    // Body bytes sent for the file over every request.
    int64_t BytesSent(const std::string& name) const;

    // {name: count, ..., "order": [names]}. The key "order" always holds the
    // list; a file that is itself named "order" is counted only in the list.
    nlohmann::json ToJson() const;
    // [{"name", "range", "ifRange", "status", "sent"}] per request, oldest first.
    nlohmann::json RequestsJson() const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, int> _counts;
    std::vector<std::string> _order;
    std::vector<Request> _requests;
    // Requests recorded before the last Reset() are not counted again.
    size_t _first = 0;
};

}  // namespace cs::devserver

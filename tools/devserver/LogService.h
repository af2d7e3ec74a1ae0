#pragma once

#include <cstdint>

#include <httplib.h>

#include "devserver/LogStore.h"

namespace cs::devserver {

// The error-log service: form posts to "/log/api-submit", "/log/get-content",
// "/log/change-status" and "/log/delete", kept in a LogStore. Every answer is
// a JSON object with "status" (1 done, 0 not) and "message"; get-content adds
// "data", the page's entries.
class LogService {
public:
    // `pageSize` entries per page of get-content (at least 1; std::invalid_argument otherwise).
    LogService(LogStore& store, int64_t pageSize);

    void Mount(httplib::Server& server);

private:
    void Submit(const httplib::Request& req, httplib::Response& res);
    void GetContent(const httplib::Request& req, httplib::Response& res);
    void ChangeStatus(const httplib::Request& req, httplib::Response& res);
    void Delete(const httplib::Request& req, httplib::Response& res);

    LogStore& _store;
    int64_t _pageSize;
};

}  // namespace cs::devserver

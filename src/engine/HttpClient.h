#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <unordered_map>

namespace cs {

class HttpRequest;

// Runs every HttpRequest on one libcurl multi handle. The frame loop calls
// Poll() once per frame on the main thread; it only does the work that is
// ready and never waits on a socket. The client refers to running requests
// without owning them: a request that is destroyed leaves the multi handle in
// its destructor. Main thread only.
class HttpClient {
public:
    static HttpClient& Instance();

    // Requests still running at shutdown end as network errors.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Moves transfers forward and completes the ones curl has finished.
    void Poll();
    size_t ActiveCount() const { return _active.size(); }

private:
    friend class HttpRequest;

    HttpClient();
    // Puts a configured request on the multi handle; returns an error text,
    // empty on success.
    std::string Add(HttpRequest& request);
    void Remove(HttpRequest& request);
    // Ends every running request with error; used when the multi handle fails.
    void FailAll(const std::string& error);

    CURLM* _multi = nullptr;
    std::unordered_map<CURL*, HttpRequest*> _active;
};

}  // namespace cs

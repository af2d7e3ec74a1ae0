#include "engine/HttpClient.h"

#include <vector>

#include "engine/HttpRequest.h"

namespace cs {

HttpClient& HttpClient::Instance() {
    static HttpClient client;
    return client;
}

HttpClient::HttpClient() {
    // curl_global_init is reference counted, so pairing it with the cleanup in
    // the destructor leaves other users of libcurl unaffected.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) _multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    // Requests may outlive the client (static destruction order); after this
    // they no longer refer to it.
    FailAll("HTTP client shut down");
    if (_multi) {
        curl_multi_cleanup(_multi);
        curl_global_cleanup();
    }
}

std::string HttpClient::Add(HttpRequest& request) {
    if (!_multi) return "libcurl could not be initialised";
    const CURLMcode rc = curl_multi_add_handle(_multi, request._easy);
    if (rc != CURLM_OK) return curl_multi_strerror(rc);
    _active.emplace(request._easy, &request);
    request._client = this;
    return {};
}

void HttpClient::Remove(HttpRequest& request) {
    curl_multi_remove_handle(_multi, request._easy);
    _active.erase(request._easy);
    request._client = nullptr;
}

void HttpClient::Poll() {
    if (_active.empty()) return;
    int running = 0;
    const CURLMcode rc = curl_multi_perform(_multi, &running);
    if (rc != CURLM_OK) {
        // The multi handle is unusable; end the requests instead of leaving
        // them running forever.
        FailAll(curl_multi_strerror(rc));
        return;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        // The message does not survive removing its handle; copy it first.
        const auto found = _active.find(message->easy_handle);
        const CURLcode result = message->data.result;
        if (found == _active.end()) continue;
        HttpRequest& request = *found->second;
        Remove(request);
        request.Complete(result);
    }
}

void HttpClient::FailAll(const std::string& error) {
    std::vector<HttpRequest*> requests;
    for (const auto& [easy, request] : _active) requests.push_back(request);
    for (HttpRequest* request : requests) {
        Remove(*request);
        request->Fail(error);
    }
}

}  // namespace cs

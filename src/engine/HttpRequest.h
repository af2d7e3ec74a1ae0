#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/AsyncOperation.h"
#include "engine/Object.h"

namespace cs {

class HttpClient;

// One HTTP(S) GET or form POST, or a local file:/// read, run by HttpClient on
// its multi handle; the frame loop's HttpClient::Poll() moves it forward and
// completes it. Creating one never blocks. Redirects are followed (at most 5,
// http and https only); https certificates are verified; compressed bodies
// are decoded with every encoding the linked libcurl supports. A form POST
// needs an http(s) address.
//
// Dropping the last shared_ptr cancels a running request: it leaves the multi
// handle at once and nothing refers to it afterwards. Keep the pointer for as
// long as the result matters. Main thread only.
//
// Outcome, once IsDone():
// - success: Error() is empty (a file:/// read has Status() 0);
// - HTTP error (status >= 400): Error() is the response's status line, e.g.
//   "HTTP/1.1 404 Not Found", or "HTTP error 404" if there was none; the body
//   is still in Bytes();
// - network error (no complete response: refused, DNS, TLS, timeout, missing
//   file, too many redirects, rejected URL, Abort()): Error() is curl's text,
//   e.g. "Couldn't open file /tmp/x", or "aborted".
// A request is never both an HTTP and a network error.
class HttpRequest final : public Object, public AsyncOperation {
    CS_OBJECT(HttpRequest)

    using Fields = std::vector<std::pair<std::string, std::string>>;

    // timeoutSeconds bounds the whole transfer; 0 (or less) means none.
    static std::shared_ptr<HttpRequest> Get(std::string url, double timeoutSeconds = 0);
    // Sends fields as application/x-www-form-urlencoded, names and values
    // percent-escaped.
    static std::shared_ptr<HttpRequest> PostForm(std::string url, Fields fields, double timeoutSeconds = 0);

    ~HttpRequest() override;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    bool IsDone() const override { return _done; }
    // Fraction of the current response body received, when its size is known;
    // 1 once done, whatever the outcome.
    float Progress() const override { return _progress; }
    const std::string& Error() const { return _error; }
    // Final HTTP status; 0 before a response arrives and for file:/// reads.
    long Status() const { return _status; }
    bool IsHttpError() const { return _done && !_networkError && _status >= 400; }
    bool IsNetworkError() const { return _networkError; }
    // Decoded body of the final response.
    const std::vector<uint8_t>& Bytes() const { return _bytes; }
    std::string Text() const { return std::string(_bytes.begin(), _bytes.end()); }
    // Headers of the final response; lower-case names, the last value wins.
    const std::map<std::string, std::string>& Headers() const { return _headers; }
    // The address as requested, before any redirect.
    const std::string& Url() const { return _url; }
    // Ends a running request as a network error "aborted"; no-op once done.
    void Abort();

private:
    friend class HttpClient;

    explicit HttpRequest(std::string url) : _url(std::move(url)) {}
    static std::shared_ptr<HttpRequest> Start(std::string url, double timeoutSeconds, const Fields* form);
    // Builds the easy handle; returns an error text, empty on success.
    std::string Configure(double timeoutSeconds, const Fields* form);
    std::optional<std::string> EncodeForm(const Fields& fields) const;
    void OnHeaderLine(std::string_view line);
    // Called by HttpClient once curl has finished the transfer.
    void Complete(CURLcode result);
    void Fail(std::string error);
    void ReleaseHandle();

    static size_t WriteBody(char* data, size_t size, size_t count, void* self);
    static size_t WriteHeader(char* data, size_t size, size_t count, void* self);
    static int OnTransferInfo(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t);

    std::string _url;
    CURL* _easy = nullptr;
    // Set while the request is on the client's multi handle.
    HttpClient* _client = nullptr;
    bool _done = false;
    bool _networkError = false;
    float _progress = 0.0f;
    long _status = 0;
    std::string _error;
    std::string _statusLine;
    std::vector<uint8_t> _bytes;
    std::map<std::string, std::string> _headers;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
};

}  // namespace cs

#include "engine/HttpRequest.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <optional>

#include "engine/HttpClient.h"
#include "engine/Reflect.h"
#include "engine/ScriptPaths.h"

namespace cs {

namespace {

constexpr long kMaxRedirects = 5;
// Longer timeouts (decades) are treated as none rather than overflowing a long.
constexpr double kMaxTimeoutMs = 1e12;

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

constexpr std::string_view kFile = "file://";

bool IsFileUrl(const std::string& url) {
    return url.size() >= kFile.size() && Lower(std::string_view(url).substr(0, kFile.size())) == kFile;
}

// file: URLs must name an absolute local path (file:///path); curl would
// otherwise read "file://host/path" or relative forms in its own way.
bool IsUnsupportedFileUrl(const std::string& url) {
    return IsFileUrl(url) && (url.size() == kFile.size() || url[kFile.size()] != '/');
}

}  // namespace

std::shared_ptr<HttpRequest> HttpRequest::Get(std::string url, double timeoutSeconds) {
    return Start(std::move(url), timeoutSeconds, nullptr);
}

std::shared_ptr<HttpRequest> HttpRequest::PostForm(std::string url, Fields fields, double timeoutSeconds) {
    return Start(std::move(url), timeoutSeconds, &fields);
}

std::shared_ptr<HttpRequest> HttpRequest::Start(std::string url, double timeoutSeconds, const Fields* form) {
    std::shared_ptr<HttpRequest> request(new HttpRequest(std::move(url)));
    std::string error = request->Configure(timeoutSeconds, form);
    if (error.empty()) error = HttpClient::Instance().Add(*request);
    if (!error.empty()) request->Fail(std::move(error));
    return request;
}

HttpRequest::~HttpRequest() {
    if (_client) _client->Remove(*this);
    ReleaseHandle();
}

void HttpRequest::Abort() {
    if (_done) return;
    if (_client) _client->Remove(*this);
    Fail("aborted");
}

std::string HttpRequest::Configure(double timeoutSeconds, const Fields* form) {
    if (IsUnsupportedFileUrl(_url)) return "only file:/// URLs with an absolute path are supported: " + _url;
    if (form && IsFileUrl(_url)) return "a form POST needs an http:// or https:// address: " + _url;
    _easy = curl_easy_init();
    if (!_easy) return "cannot create a curl handle";

    CURLcode rc = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(_easy, option, value);
    };
    set(CURLOPT_URL, _url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https,file");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, _errorBuffer);
    set(CURLOPT_WRITEFUNCTION, &HttpRequest::WriteBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &HttpRequest::WriteHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_XFERINFOFUNCTION, &HttpRequest::OnTransferInfo);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
    set(CURLOPT_NOPROGRESS, 0L);
    if (timeoutSeconds > 0) {
        // Round up so a tiny timeout does not become 0, which curl reads as none.
        const double ms = std::max(1.0, std::ceil(timeoutSeconds * 1000.0));
        if (ms < kMaxTimeoutMs) set(CURLOPT_TIMEOUT_MS, static_cast<long>(ms));
    }
    if (form) {
        const std::optional<std::string> body = EncodeForm(*form);
        if (!body) return "cannot encode the form fields";
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        set(CURLOPT_COPYPOSTFIELDS, body->c_str());
    }
    return rc == CURLE_OK ? std::string() : curl_easy_strerror(rc);
}

// name=value pairs joined by '&'; nullopt if curl cannot escape a part.
std::optional<std::string> HttpRequest::EncodeForm(const Fields& fields) const {
    std::string body;
    const auto append = [&](const std::string& text) {
        if (text.size() > static_cast<size_t>(INT_MAX)) return false;
        char* escaped = curl_easy_escape(_easy, text.data(), static_cast<int>(text.size()));
        if (!escaped) return false;
        body += escaped;
        curl_free(escaped);
        return true;
    };
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        if (!append(name)) return std::nullopt;
        body += '=';
        if (!append(value)) return std::nullopt;
    }
    return body;
}

// Each response (a redirect, "100 Continue", the final one) starts with its
// status line, so everything collected for an earlier one is dropped there.
void HttpRequest::OnHeaderLine(std::string_view line) {
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return;  // folded or blank
    line = Trim(line);
    if (line.starts_with("HTTP/")) {
        _statusLine = line;
        _headers.clear();
        _progress = 0.0f;
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    _headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
}

void HttpRequest::Complete(CURLcode result) {
    curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &_status);
    if (result != CURLE_OK) {
        Fail(_errorBuffer[0] ? _errorBuffer : curl_easy_strerror(result));
        return;
    }
    if (_status >= 400) _error = _statusLine.empty() ? "HTTP error " + std::to_string(_status) : _statusLine;
    ReleaseHandle();
    _progress = 1.0f;
    _done = true;
}

void HttpRequest::Fail(std::string error) {
    ReleaseHandle();
    _error = std::move(error);
    _networkError = true;
    _progress = 1.0f;
    _done = true;
}

void HttpRequest::ReleaseHandle() {
    if (_easy) curl_easy_cleanup(_easy);
    _easy = nullptr;
}

// The callbacks run inside curl's C code: no exception may leave them. A
// failed allocation returns a short count, which fails the transfer.
size_t HttpRequest::WriteBody(char* data, size_t size, size_t count, void* self) {
    const size_t length = size * count;
    try {
        auto& bytes = static_cast<HttpRequest*>(self)->_bytes;
        bytes.insert(bytes.end(), data, data + length);
    } catch (...) {
        return 0;
    }
    return length;
}

size_t HttpRequest::WriteHeader(char* data, size_t size, size_t count, void* self) {
    const size_t length = size * count;
    try {
        static_cast<HttpRequest*>(self)->OnHeaderLine(std::string_view(data, length));
    } catch (...) {
        return 0;
    }
    return length;
}

int HttpRequest::OnTransferInfo(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t) {
    if (dlTotal > 0) {
        const double fraction = static_cast<double>(dlNow) / static_cast<double>(dlTotal);
        static_cast<HttpRequest*>(self)->_progress = static_cast<float>(std::min(1.0, fraction));
    }
    return 0;
}

// Scripts read a finished request through these.
CS_REFLECT(HttpRequest, "HttpRequest") {
    t.Base<Object>();
    t.Property("url", [](const HttpRequest& r) { return r.Url(); });
    t.Property("isDone", [](const HttpRequest& r) { return r.IsDone(); });
    t.Property("progress", [](const HttpRequest& r) { return r.Progress(); });
    t.Property("error", [](const HttpRequest& r) { return r.Error(); });
    t.Property("responseCode", [](const HttpRequest& r) { return r.Status(); });
    t.Property("isHttpError", [](const HttpRequest& r) { return r.IsHttpError(); });
    t.Property("isNetworkError", [](const HttpRequest& r) { return r.IsNetworkError(); });
    t.Property("text", [](const HttpRequest& r) { return r.Text(); });
    t.Property("bytes", [](const HttpRequest& r) { return r.Bytes(); });
    t.Property("responseHeaders", [](const HttpRequest& r) { return r.Headers(); });
    t.Method("Abort", &HttpRequest::Abort);
    // A script's file:/// address must name a file of the data or package folder (ScriptPaths).
    t.StaticMethod("Get", [](std::string url, double timeout) {
        return Get(ScriptPaths::ResolveAddress(url), timeout);
    });
    t.StaticMethod("Get", [](std::string url) { return Get(ScriptPaths::ResolveAddress(url)); });
    t.StaticMethod(
        "PostForm", [](std::string url, std::map<std::string, std::string> fields, double timeout) {
            return PostForm(ScriptPaths::ResolveAddress(url), Fields(fields.begin(), fields.end()), timeout);
        });
}

}  // namespace cs

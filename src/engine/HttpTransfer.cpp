#include "engine/HttpTransfer.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cs {

namespace {

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The code of a status line "HTTP/1.1 404 Not Found"; 0 when there is none.
long StatusCode(std::string_view line) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    const std::string_view code = line.substr(space + 1, 3);
    long value = 0;
    const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
    return ec == std::errc() && end == code.data() + code.size() ? value : 0;
}

}  // namespace

HttpTransfer::HttpTransfer(std::unique_ptr<DownloadFile> file) : _file(std::move(file)) {}

HttpTransfer::~HttpTransfer() {
    if (_easy) curl_easy_cleanup(_easy);
}

std::string HttpTransfer::Init() {
    _easy = curl_easy_init();
    return _easy ? std::string() : "cannot create a curl handle";
}

void HttpTransfer::Finish(CURLcode result) {
    _result = result;
    curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &_status);
    if (_file && result == CURLE_OK && KeepsStreamedBody()) _failure = _file->Finish();
    Drop();
}

void HttpTransfer::Fail(std::string error) {
    _failure = std::move(error);
    Drop();
}

void HttpTransfer::Drop() {
    _endedAt = std::chrono::steady_clock::now();
    if (_easy) curl_easy_cleanup(_easy);
    _easy = nullptr;
    // Only a finished file waits for its commit on the main thread.
    if (_file && _file->Md5().empty()) _file->Remove();
}

void HttpTransfer::TakeHeaders(std::map<std::string, std::string>& headers) {
    std::lock_guard lock(_lock);
    if (!_headersChanged) return;
    headers = _publishedHeaders;
    _headersChanged = false;
}

// Each response (a redirect, "100 Continue", the final one) starts with its
// status line, so everything collected for an earlier one is dropped there.
// The blank line that ends a header block publishes the block.
void HttpTransfer::OnHeaderLine(std::string_view line) {
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return;  // folded
    line = Trim(line);
    if (line.empty()) {
        std::lock_guard lock(_lock);
        _publishedHeaders = _headers;
        _headersChanged = true;
        return;
    }
    if (line.starts_with("HTTP/")) {
        _statusLine = line;
        _lineStatus = StatusCode(line);
        _headers.clear();
        _progress.store(0.0f, std::memory_order_relaxed);
        _received.store(0, std::memory_order_relaxed);
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    std::string name(Trim(line.substr(0, colon)));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    _headers[std::move(name)] = Trim(line.substr(colon + 1));
}

// The callbacks run inside curl's C code: no exception may leave them. A
// short count (a failed allocation or write) fails the transfer.
size_t HttpTransfer::WriteBody(char* data, size_t size, size_t count, void* self) {
    const size_t length = size * count;
    auto& transfer = *static_cast<HttpTransfer*>(self);
    try {
        if (transfer._file) {
            // The body of an error or an unexpected status is not stored.
            if (!transfer.KeepsStreamedBody()) return length;
            const auto* bytes = reinterpret_cast<const unsigned char*>(data);
            return transfer._file->Write(std::span(bytes, length)) ? length : 0;
        }
        transfer._bytes.insert(transfer._bytes.end(), data, data + length);
    } catch (...) {
        return 0;
    }
    return length;
}

size_t HttpTransfer::WriteHeader(char* data, size_t size, size_t count, void* self) {
    const size_t length = size * count;
    try {
        static_cast<HttpTransfer*>(self)->OnHeaderLine(std::string_view(data, length));
    } catch (...) {
        return 0;
    }
    return length;
}

int HttpTransfer::OnTransferInfo(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t) {
    static_cast<HttpTransfer*>(self)->_received.store(static_cast<int64_t>(dlNow), std::memory_order_relaxed);
    if (dlTotal > 0) {
        const double fraction = static_cast<double>(dlNow) / static_cast<double>(dlTotal);
        static_cast<HttpTransfer*>(self)->_progress.store(static_cast<float>(std::min(1.0, fraction)),
                                                          std::memory_order_relaxed);
    }
    return 0;
}

}  // namespace cs

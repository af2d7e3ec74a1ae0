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
    curl_slist_free_all(_rangeHeaders);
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
    // Only a finished file waits for its commit on the main thread; a partial
    // one keeps what it has for the next attempt.
    if (_file && _file->Md5().empty()) {
        if (_file->Resumable()) {
            _file->Keep();
        } else {
            _file->Remove();
        }
    }
}

std::string HttpTransfer::AskForTheRest() {
    if (!_file || _file->KeptAtStart() <= 0) return {};
    const std::string validator = _file->KeptValidator();
    if (validator.empty()) return {};
    const std::string range = "Range: bytes=" + std::to_string(_file->KeptAtStart()) + "-";
    const std::string ifRange = "If-Range: " + validator;
    curl_slist* list = curl_slist_append(nullptr, range.c_str());
    curl_slist* full = list ? curl_slist_append(list, ifRange.c_str()) : nullptr;
    if (!full) {
        curl_slist_free_all(list);
        return "cannot build the range request";
    }
    _rangeHeaders = full;
    if (const CURLcode rc = curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, _rangeHeaders); rc != CURLE_OK)
        return curl_easy_strerror(rc);
    _rangeFrom = _file->KeptAtStart();
    _resumedFrom.store(_rangeFrom, std::memory_order_relaxed);
    return {};
}

std::string HttpTransfer::Header(const char* name) const {
    const auto found = _headers.find(name);
    return found == _headers.end() ? std::string() : found->second;
}

// "bytes A-B/T" with A the first byte asked for, B the file's last byte and T
// its size (when the manifest knows it), and the validator unchanged.
bool HttpTransfer::ContinuesKept() const {
    const std::string range = Header("content-range");
    long long first = -1, last = -1, total = -1;
    std::string_view text(range);
    if (!text.starts_with("bytes ")) return false;
    text.remove_prefix(6);
    const auto number = [&text](long long& out) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec != std::errc() || end == text.data()) return false;
        text.remove_prefix(static_cast<size_t>(end - text.data()));
        return true;
    };
    if (!number(first) || !text.starts_with("-")) return false;
    text.remove_prefix(1);
    if (!number(last) || !text.starts_with("/")) return false;
    text.remove_prefix(1);
    const bool totalKnown = text != "*";
    if (totalKnown && (!number(total) || !text.empty())) return false;
    const int64_t size = _file->Record().line.size;
    if (first != _rangeFrom || last < first) return false;
    if (size > 0 && (!totalKnown || total != size || last != size - 1)) return false;
    if (totalKnown && last != total - 1) return false;
    const PartialRecord& kept = _file->Record();
    if (PartialDownload::IsStrongEtag(kept.etag)) {
        const std::string etag = Header("etag");
        return etag.empty() || etag == kept.etag;
    }
    const std::string modified = Header("last-modified");
    return modified.empty() || modified == kept.lastModified;
}

bool HttpTransfer::Decide() {
    _decided = true;
    if (!_file || !_file->Resumable()) return true;
    if (_lineStatus == 206 && _rangeFrom > 0) {
        if (ContinuesKept() && _file->ContinueKept()) {
            _appending = true;
            _resumedFrom.store(_rangeFrom, std::memory_order_relaxed);
            return true;
        }
        _restart = true;
        return false;
    }
    // The whole file (the range was ignored, or the validator changed).
    _resumedFrom.store(0, std::memory_order_relaxed);
    const std::string encoding = Header("content-encoding");
    const bool identity = encoding.empty() || encoding == "identity";
    _file->StartFromZero(Header("etag"), Header("last-modified"), identity && _lineStatus == 200);
    return true;
}

bool HttpTransfer::RestartFromZero(CURLcode result) {
    if (!_file || !_file->Resumable() || _rangeFrom <= 0) return false;
    if (!_restart && !_decided && result == CURLE_OK) {
        if (_lineStatus == 416) {
            _restart = true;
        } else if (KeepsStreamedBody()) {
            Decide();  // an answer without a body
        }
    }
    if (!_restart) return false;
    _restart = false;
    _rangeFrom = 0;
    _decided = _appending = false;
    curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(_rangeHeaders);
    _rangeHeaders = nullptr;
    _file->StartFromZero({}, {}, false);
    _lineStatus = 0;
    _statusLine.clear();
    _headers.clear();
    _errorBuffer[0] = '\0';
    _progress.store(0.0f, std::memory_order_relaxed);
    _received.store(0, std::memory_order_relaxed);
    _resumedFrom.store(0, std::memory_order_relaxed);
    return true;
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
        _decided = _appending = false;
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
            if (!transfer.KeepsStreamedBody()) {
                // The server refused the range: the file is asked for again from 0.
                if (transfer._rangeFrom > 0 && transfer._lineStatus == 416) {
                    transfer._restart = true;
                    return 0;
                }
                return length;
            }
            if (!transfer._decided && !transfer.Decide()) return 0;
            const int64_t size = transfer._file->Record().line.size;
            if (transfer._appending && size > 0 &&
                transfer._file->Written() + static_cast<int64_t>(length) > size) {
                // More than the file has: the kept bytes are no base for this answer.
                transfer._restart = true;
                return 0;
            }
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
    auto& transfer = *static_cast<HttpTransfer*>(self);
    transfer._received.store(static_cast<int64_t>(dlNow), std::memory_order_relaxed);
    if (dlTotal > 0) {
        // A continued answer counts the kept bytes too: the bar goes on from where it was.
        const double kept = static_cast<double>(transfer.ResumedFrom());
        const double fraction = (kept + static_cast<double>(dlNow)) / (kept + static_cast<double>(dlTotal));
        transfer._progress.store(static_cast<float>(std::min(1.0, fraction)), std::memory_order_relaxed);
    }
    // Called at least once a second also while no data comes.
    if (transfer._file) {
        try {
            transfer._file->Tick();
        } catch (...) {
        }
    }
    return 0;
}

}  // namespace cs

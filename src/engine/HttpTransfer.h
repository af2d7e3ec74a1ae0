#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DownloadFile.h"

namespace cs {

// The part of one HttpRequest that the network thread works on: the curl
// handle, the body sink and the response as it arrives.
//
// Hand-over: the main thread configures it and gives it to HttpClient; from
// then on only the network thread touches the handle and the response fields,
// until it publishes the transfer as finished (under the client's lock); the
// main thread reads the result after taking it from there. While it runs, only
// the progress (an atomic), the headers snapshot (under `_lock`) and the
// download file's Remove() cross threads.
class HttpTransfer {
public:
    // file: stream the body of a 2xx response into it instead of memory.
    explicit HttpTransfer(std::unique_ptr<DownloadFile> file);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Main thread, before the hand-over. Empty on success, else curl's text.
    std::string Init();
    CURL* Easy() const { return _easy; }
    char* ErrorBuffer() { return _errorBuffer; }
    DownloadFile* File() const { return _file.get(); }

    // Network thread: curl has finished with `result`. Reads the status, makes
    // a streamed body durable (when the response is complete and 2xx) and
    // frees the curl handle.
    void Finish(CURLcode result);
    // Network thread: ends with `error` instead of a response (the multi
    // handle refused or failed it) and frees the handle.
    void Fail(std::string error);
    // Network thread: ends without a result (cancelled, shut down) and frees the handle.
    void Drop();

    // Resumable downloads. Main thread, before the hand-over: asks for the
    // rest of the file's kept bytes ("Range: bytes=N-" with "If-Range").
    // Empty on success, else curl's text.
    std::string AskForTheRest();
    // Network thread, when curl has finished with `result` and before
    // Finish(): true when the transfer goes again from byte 0 on the same
    // handle instead (the server refused the range, or its answer does not
    // continue the kept bytes: a 416, another Content-Range, an answer past
    // the file's size). The handle is ready to be added again. At most once.
    bool RestartFromZero(CURLcode result);
    // Bytes of the file the current answer continues (0: it starts at 0).
    int64_t ResumedFrom() const { return _resumedFrom.load(std::memory_order_relaxed); }

    // Any thread.
    float Progress() const { return _progress.load(std::memory_order_relaxed); }
    // Body bytes of the current response received so far.
    int64_t Received() const { return _received.load(std::memory_order_relaxed); }
    // Main thread while running: copies the latest complete header block into
    // `headers` when it changed since the last call.
    void TakeHeaders(std::map<std::string, std::string>& headers);

    // Main thread, once finished.
    CURLcode Result() const { return _result; }
    // When the network thread ended the transfer (its file durable, when streamed).
    std::chrono::steady_clock::time_point EndedAt() const { return _endedAt; }
    long Status() const { return _status; }
    const std::string& StatusLine() const { return _statusLine; }
    // Why a transfer that curl did not fail still failed: the multi handle, or
    // storing the streamed body.
    const std::string& Failure() const { return _failure; }
    std::vector<uint8_t>& Body() { return _bytes; }
    std::map<std::string, std::string>& Headers() { return _headers; }

    static size_t WriteBody(char* data, size_t size, size_t count, void* self);
    static size_t WriteHeader(char* data, size_t size, size_t count, void* self);
    static int OnTransferInfo(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t);

private:
    void OnHeaderLine(std::string_view line);
    // The first body bytes of the final answer (or its end without any):
    // how a resumable download goes on. False when the transfer must stop.
    bool Decide();
    // Whether a 206 answer continues the kept bytes of the file.
    bool ContinuesKept() const;
    std::string Header(const char* name) const;
    // A streamed body is kept only from a final 2xx response (or a file:/// read, which has none).
    bool KeepsStreamedBody() const { return _lineStatus == 0 || (_lineStatus >= 200 && _lineStatus < 300); }

    CURL* _easy = nullptr;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<DownloadFile> _file;

    // Network thread until finished, then main thread.
    CURLcode _result = CURLE_OK;
    std::chrono::steady_clock::time_point _endedAt;
    long _status = 0;
    long _lineStatus = 0;  // from the status line of the response being received
    std::string _statusLine;
    std::string _failure;
    std::vector<uint8_t> _bytes;
    std::map<std::string, std::string> _headers;

    // Resumable downloads: the range asked for (0: none) and what became of it.
    int64_t _rangeFrom = 0;
    curl_slist* _rangeHeaders = nullptr;
    bool _decided = false;
    bool _appending = false;
    bool _restart = false;

    std::atomic<float> _progress{0.0f};
    std::atomic<int64_t> _received{0};
    std::atomic<int64_t> _resumedFrom{0};
    std::mutex _lock;
    std::map<std::string, std::string> _publishedHeaders;
    bool _headersChanged = false;
};

}  // namespace cs

#pragma once

#include <curl/curl.h>

#include <chrono>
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
#include "engine/PartialDownload.h"

namespace cs {

class DownloadFile;
class HttpClient;
class HttpTransfer;

// One HTTP(S) GET or form POST, a local file:/// read, or a download streamed
// into a file, run by HttpClient on its network thread (a local read: in the
// next frame hook, on the main thread); the frame loop's HttpClient::Poll()
// brings its progress, headers and completion to the main thread, where every
// accessor reads. Creating one never blocks. Redirects are
// followed (at most 5, http and https only); https certificates are verified;
// compressed bodies are decoded with every encoding the linked libcurl
// supports. A form POST needs an http(s) address.
//
// Dropping the last shared_ptr cancels a running request: it leaves the
// client at once and nothing refers to it afterwards. Keep the pointer for as
// long as the result matters. Main thread only.
//
// Outcome, once IsDone():
// - success: Error() is empty (a file:/// read has Status() 0);
// - HTTP error (status >= 400): Error() is the response's status line, e.g.
//   "HTTP/1.1 404 Not Found", or "HTTP error 404" if there was none; the body
//   is still in Bytes() (not for a download);
// - network error (no complete response: refused, DNS, TLS, timeout, missing
//   file, too many redirects, rejected URL, Abort()): Error() is curl's text,
//   e.g. "Couldn't open file /tmp/x", or "aborted". For a download also: the
//   file could not be written or renamed, the answer was not 2xx, or its MD5
//   was not the expected one.
// A request is never both an HTTP and a network error.
class HttpRequest final : public Object, public AsyncOperation {
    CS_OBJECT(HttpRequest)

    using Fields = std::vector<std::pair<std::string, std::string>>;

    // timeoutSeconds bounds the whole transfer; 0 (or less) means none.
    static std::shared_ptr<HttpRequest> Get(std::string url, double timeoutSeconds = 0);
    // Sends fields as application/x-www-form-urlencoded, names and values
    // percent-escaped.
    static std::shared_ptr<HttpRequest> PostForm(std::string url, Fields fields, double timeoutSeconds = 0);
    // A GET whose body is streamed into targetFolder/finalName instead of
    // memory (Bytes() stays empty; memory stays one receive buffer whatever the
    // size). The body goes to a temporary name beside the final one
    // (TemporaryName) as it arrives and into an MD5 digest on the way; when
    // the transfer is complete and 2xx (or a whole file:/// read) the file is
    // fsynced, and, if expectedMd5 is empty or equals its MD5 text, renamed to
    // finalName when the main thread sees the request done: the rename is the
    // commit. Any other end (an error, an HTTP error, a cut response, a
    // mismatch, Abort(), dropping the request, shutdown) removes the temporary
    // file and never leaves a file under finalName. finalName must be a plain
    // file name; the folder must exist.
    //
    // With `resumeFor` (an http(s) address), the download is resumable: the
    // body goes to the partial file "<finalName>.partial" beside its record
    // (DownloadFile, PartialDownload). An attempt that ends without the whole
    // answer (an error, a cut, Abort(), dropping the request, shutdown) keeps
    // its bytes there, fsynced, when the server sent a validator (a strong
    // ETag or Last-Modified); the next download of the same address and line
    // asks only for the rest ("Range: bytes=N-" with "If-Range") and hashes
    // the kept bytes once first, so Md5() is over the whole file. A 206 that
    // continues them is appended; a 200 (the range ignored, or the validator
    // changed) starts the file again from 0; a 416, another range or an
    // answer past the line's size starts it again from 0 with a new request.
    // A finished file of another MD5 is removed whole (never continued).
    static std::shared_ptr<HttpRequest> Download(std::string url, std::string targetFolder,
                                                 std::string finalName, std::string expectedMd5 = {},
                                                 double timeoutSeconds = 0,
                                                 std::optional<DownloadLine> resumeFor = std::nullopt);

    ~HttpRequest() override;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    bool IsDone() const override { return _done; }
    // Once done: when the transfer ended on the network thread, which may be
    // up to a frame before the main thread saw it (else when it was seen done).
    std::chrono::steady_clock::time_point FinishedAt() const { return _finishedAt; }
    // Fraction of the current response body received, when its size is known;
    // 1 once done, whatever the outcome.
    float Progress() const override { return _progress; }
    const std::string& Error() const { return _error; }
    // Final HTTP status; 0 before a response arrives and for file:/// reads.
    long Status() const { return _status; }
    bool IsHttpError() const { return _done && !_networkError && _status >= 400; }
    bool IsNetworkError() const { return _networkError; }
    // A download whose file could not be created, written, made durable or
    // renamed into place (a network error as well): the disk failed, not the
    // transfer, so trying again is unlikely to help.
    bool IsStorageError() const { return _storageError; }
    // Body bytes of the current response received so far (also for a
    // download, whose Bytes() stay empty); kept once done.
    int64_t BytesReceived() const { return _received; }
    // A resumable download: the bytes kept by an earlier attempt that this
    // answer continues; when it starts, the bytes it asks the rest of; 0 once
    // the server answered with the whole file (and for other requests).
    int64_t ResumedFrom() const { return _resumedFrom; }
    // The file's bytes in place: the kept ones and those received.
    int64_t BytesInFile() const { return _resumedFrom + _received; }
    // Decoded body of the final response.
    const std::vector<uint8_t>& Bytes() const { return _bytes; }
    std::string Text() const { return std::string(_bytes.begin(), _bytes.end()); }
    // Headers of the final response; lower-case names, the last value wins.
    const std::map<std::string, std::string>& Headers() const { return _headers; }
    // The address as requested, before any redirect.
    const std::string& Url() const { return _url; }
    // A download's MD5 text (the content cache's form) of the whole body
    // received, once done: set on success and on an MD5 mismatch, else empty.
    const std::string& Md5() const { return _md5; }
    // Where a successful download stored the file; empty otherwise.
    const std::string& FilePath() const { return _filePath; }
    // Ends a running request as a network error "aborted"; no-op once done.
    void Abort();
    // Blocks at most `limit` for the transfer to end, and completes the
    // request at once when it does (else the frame loop's poll does, as
    // always); true when done. For a frame that has a few milliseconds to
    // spare: a small file on a fast link ends within them.
    bool WaitFor(std::chrono::milliseconds limit);

private:
    friend class HttpClient;

    // Where a download goes.
    struct Target {
        std::string folder;
        std::string finalName;
        std::string expectedMd5;
        std::optional<DownloadLine> resumeFor;
    };

    explicit HttpRequest(std::string url) : _url(std::move(url)) {}
    static std::shared_ptr<HttpRequest> Start(std::string url, double timeoutSeconds, const Fields* form,
                                              const Target* target = nullptr);
    // Builds the easy handle; returns an error text, empty on success.
    std::string Configure(double timeoutSeconds, const Fields* form, bool resumable);
    std::optional<std::string> EncodeForm(const Fields& fields) const;
    // Called by HttpClient::Poll while the transfer runs, and once it ended.
    void Refresh();
    void Complete();
    // Renames a finished download into place, or fails the request.
    void CommitDownload(DownloadFile& file);
    void Fail(std::string error);
    void FailStorage(std::string error);

    std::string _url;
    std::string _expectedMd5;
    // Set until the request is done.
    std::shared_ptr<HttpTransfer> _transfer;
    // Set while the request is on the client.
    HttpClient* _client = nullptr;
    bool _done = false;
    std::chrono::steady_clock::time_point _finishedAt;
    bool _networkError = false;
    bool _storageError = false;
    int64_t _received = 0;
    int64_t _resumedFrom = 0;
    float _progress = 0.0f;
    long _status = 0;
    std::string _error;
    std::vector<uint8_t> _bytes;
    std::map<std::string, std::string> _headers;
    std::string _md5;
    std::string _filePath;
};

}  // namespace cs

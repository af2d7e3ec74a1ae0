#include "engine/HttpRequest.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <optional>

#include "engine/DownloadFile.h"
#include "engine/HttpClient.h"
#include "engine/HttpTransfer.h"
#include "engine/Reflect.h"
#include "engine/ScriptPaths.h"

namespace cs {

namespace {

constexpr long kMaxRedirects = 5;
// curl's receive buffer for a download: large reads, one fixed buffer.
constexpr long kDownloadBufferBytes = 512 * 1024;
// Longer timeouts (decades) are treated as none rather than overflowing a long.
constexpr double kMaxTimeoutMs = 1e12;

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

std::shared_ptr<HttpRequest> HttpRequest::Download(std::string url, std::string targetFolder,
                                                   std::string finalName, std::string expectedMd5,
                                                   double timeoutSeconds, std::optional<DownloadLine> resumeFor) {
    const Target target{std::move(targetFolder), std::move(finalName), std::move(expectedMd5),
                        std::move(resumeFor)};
    return Start(std::move(url), timeoutSeconds, nullptr, &target);
}

std::shared_ptr<HttpRequest> HttpRequest::Start(std::string url, double timeoutSeconds, const Fields* form,
                                                const Target* target) {
    std::shared_ptr<HttpRequest> request(new HttpRequest(std::move(url)));
    std::string error;
    std::unique_ptr<DownloadFile> file;
    if (target) {
        request->_expectedMd5 = target->expectedMd5;
        // Only what a server answers with ranges resumes; a local read is one step anyway.
        const bool network = !IsFileUrl(request->_url);
        const DownloadFile::Resume resume{request->_url, target->resumeFor.value_or(DownloadLine{})};
        file = DownloadFile::Create(target->folder, target->finalName, error,
                                    target->resumeFor && network ? &resume : nullptr);
    }
    const bool resumable = file && file->Resumable();
    request->_transfer = std::make_shared<HttpTransfer>(std::move(file));
    if (error.empty()) error = request->Configure(timeoutSeconds, form, resumable);
    if (error.empty() && resumable) {
        error = request->_transfer->AskForTheRest();
        request->_resumedFrom = request->_transfer->ResumedFrom();
    }
    if (error.empty()) error = HttpClient::Instance().Add(*request);
    if (!error.empty()) {
        if (target && !request->_transfer->File()) {
            request->FailStorage(std::move(error));
        } else {
            request->Fail(std::move(error));
        }
    }
    return request;
}

HttpRequest::~HttpRequest() {
    if (_client) _client->Remove(*this);
}

void HttpRequest::Abort() {
    if (_done) return;
    if (_client) _client->Remove(*this);
    Fail("aborted");
}

bool HttpRequest::WaitFor(std::chrono::milliseconds limit) {
    if (_done) return true;
    return _client && _client->WaitFor(*this, limit);
}

std::string HttpRequest::Configure(double timeoutSeconds, const Fields* form, bool resumable) {
    if (IsUnsupportedFileUrl(_url)) return "only file:/// URLs with an absolute path are supported: " + _url;
    if (form && IsFileUrl(_url)) return "a form POST needs an http:// or https:// address: " + _url;
    // Local reads stay inside the data and package folders for every caller: an
    // address a script left in a field reaches native requests too.
    if (IsFileUrl(_url)) {
        try {
            ScriptPaths::ResolveAddress(_url);
        } catch (const ScriptPathError& e) {
            return e.what();
        }
    }
    if (std::string error = _transfer->Init(); !error.empty()) return error;
    void* const transfer = _transfer.get();

    CURLcode rc = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(_transfer->Easy(), option, value);
    };
    set(CURLOPT_URL, _url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https,file");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // A range counts the bytes as served: a resumable download asks for them unencoded.
    if (!resumable) set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, _transfer->ErrorBuffer());
    set(CURLOPT_WRITEFUNCTION, &HttpTransfer::WriteBody);
    set(CURLOPT_WRITEDATA, transfer);
    set(CURLOPT_HEADERFUNCTION, &HttpTransfer::WriteHeader);
    set(CURLOPT_HEADERDATA, transfer);
    set(CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnTransferInfo);
    set(CURLOPT_XFERINFODATA, transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    if (_transfer->File()) set(CURLOPT_BUFFERSIZE, kDownloadBufferBytes);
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
        char* escaped = curl_easy_escape(_transfer->Easy(), text.data(), static_cast<int>(text.size()));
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

void HttpRequest::Refresh() {
    _progress = _transfer->Progress();
    _received = _transfer->Received();
    _resumedFrom = _transfer->ResumedFrom();
    _transfer->TakeHeaders(_headers);
}

// The network thread has finished with the transfer; its result is read here
// on the main thread.
void HttpRequest::Complete() {
    HttpTransfer& transfer = *_transfer;
    _finishedAt = transfer.EndedAt();
    _status = transfer.Status();
    _received = transfer.Received();
    _resumedFrom = transfer.ResumedFrom();
    if (transfer.File() && transfer.File()->WriteFailed()) {
        // Bytes that did not all reach the disk are no base for a later attempt.
        transfer.File()->Discard();
        FailStorage(transfer.File()->Finish());
        return;
    }
    if (transfer.Result() != CURLE_OK) {
        const char* text = transfer.ErrorBuffer();
        Fail(text[0] ? text : curl_easy_strerror(transfer.Result()));
        return;
    }
    if (!transfer.Failure().empty()) {
        Fail(transfer.Failure());
        return;
    }
    const std::string& statusLine = transfer.StatusLine();
    if (_status >= 400) {
        _error = statusLine.empty() ? "HTTP error " + std::to_string(_status) : statusLine;
    } else if (DownloadFile* file = transfer.File()) {
        CommitDownload(*file);
        if (_done) return;
    }
    _bytes = std::move(transfer.Body());
    _headers = std::move(transfer.Headers());
    _transfer.reset();
    _progress = 1.0f;
    _done = true;
}

void HttpRequest::CommitDownload(DownloadFile& file) {
    if (_status != 0 && (_status < 200 || _status >= 300)) {
        Fail("a download needs a 2xx answer, not " + _transfer->StatusLine());
        return;
    }
    _md5 = file.Md5();
    if (!_expectedMd5.empty() && _md5 != _expectedMd5) {
        // Removed whole: a resumed file that does not verify is never continued.
        file.Discard();
        Fail("MD5 mismatch: expected " + _expectedMd5 + ", received " + _md5);
        return;
    }
    if (std::string error = file.Commit(); !error.empty()) {
        _md5.clear();
        FailStorage(std::move(error));
        return;
    }
    _filePath = file.FinalPath();
}

void HttpRequest::FailStorage(std::string error) {
    _storageError = true;
    Fail(std::move(error));
}

void HttpRequest::Fail(std::string error) {
    // A download's file goes with its transfer, unless the commit renamed it.
    if (_transfer && _transfer->File()) _transfer->File()->Remove();
    _transfer.reset();
    _error = std::move(error);
    _networkError = true;
    _progress = 1.0f;
    if (_finishedAt == std::chrono::steady_clock::time_point{}) _finishedAt = std::chrono::steady_clock::now();
    _done = true;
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

/*
 * Splits each transfer's life between two threads. On the main thread, Add() queues a transfer in
 * _added, or in _local for a file URL, and records its request in _active. Run(), on the network
 * thread, moves queued transfers into _running, drives them with curl and passes the ended ones to
 * Publish(), which puts them in _finished. Poll() or WaitFor() then takes them from there and
 * completes their requests. _mutex guards only the hand-over lists and the stop flag, and it is
 * not held while curl transfers data.
 */
#include "engine/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>

#include "engine/HttpRequest.h"
#include "engine/HttpTransfer.h"

namespace cs {

namespace {
// The network thread's longest wait when nothing happens; curl's own timers
// (timeouts, retries) shorten it.
constexpr int kIdleWaitMs = 1000;

bool IsFileUrl(const std::string& url) {
    constexpr std::string_view kFile = "file:";
    return url.size() >= kFile.size() &&
           std::equal(kFile.begin(), kFile.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}
}  // namespace

HttpClient& HttpClient::Instance() {
    // Built on the first call, so the network thread does not exist until something asks for the
    // client.
    static HttpClient client;
    return client;
}

HttpClient::HttpClient() {
    // curl_global_init is reference counted, so pairing it with the cleanup in
    // the destructor leaves other users of libcurl unaffected.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
    // A null _multi marks a client that could not start: there is no thread, and Add() refuses
    // every request.
    _multi = curl_multi_init();
    if (_multi) _thread = std::thread([this] { Run(); });
}

HttpClient::~HttpClient() {
    // Requests may outlive the client (static destruction order); after this
    // they no longer refer to it.
    FailAll("HTTP client shut down");
    if (!_multi) return;
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    curl_multi_wakeup(_multi);
    // Once the thread is joined, nothing else touches the lists, so they are cleared without the
    // lock. Run() has by then taken its easy handles off the multi handle, which must happen
    // before curl_multi_cleanup.
    if (_thread.joinable()) _thread.join();
    _added.clear();
    _cancelled.clear();
    _finished.clear();
    curl_multi_cleanup(_multi);
    curl_global_cleanup();
}

std::string HttpClient::Add(HttpRequest& request) {
    if (!_multi) return "libcurl could not be initialised";
    if (IsFileUrl(request.Url())) {
        _local.push_back(request._transfer);
    } else {
        {
            std::lock_guard lock(_mutex);
            _added.push_back(request._transfer);
        }
        curl_multi_wakeup(_multi);
    }
    // The network thread may already have ended the transfer by now. That is harmless, because
    // _active is read only on the main thread, which gets to Poll() after this returns.
    _active.emplace(request._transfer.get(), &request);
    request._client = this;
    return {};
}

void HttpClient::Remove(HttpRequest& request) {
    request._client = nullptr;
    const std::shared_ptr<HttpTransfer> transfer = request._transfer;
    if (!transfer) return;
    _active.erase(transfer.get());
    // Nothing is stored under the final name from here on, whatever the
    // network thread is doing with the file.
    if (DownloadFile* file = transfer->File()) file->Remove();
    if (const auto local = std::find(_local.begin(), _local.end(), transfer); local != _local.end()) {
        _local.erase(local);
        return;
    }
    {
        std::lock_guard lock(_mutex);
        const auto waiting = std::find(_added.begin(), _added.end(), transfer);
        if (waiting != _added.end()) {
            // Never reached the network thread: its handle is freed with the request.
            _added.erase(waiting);
            return;
        }
        // A transfer the network thread has taken may be in use by curl, so only that thread may
        // detach its handle. If it has already ended, the entry is skipped there.
        _cancelled.push_back(transfer);
    }
    curl_multi_wakeup(_multi);
}

void HttpClient::Poll() {
    // Runs before _finished is taken, so local reads complete in this same call.
    ReadLocalFiles();
    std::vector<std::shared_ptr<HttpTransfer>> finished;
    {
        std::lock_guard lock(_mutex);
        finished.swap(_finished);
    }
    // Also covers requests about to complete, since they are still in _active here.
    for (const auto& [transfer, request] : _active) request->Refresh();
    for (const std::shared_ptr<HttpTransfer>& transfer : finished) {
        const auto found = _active.find(transfer.get());
        // A request dropped meanwhile has its transfer discarded here.
        if (found == _active.end()) continue;
        HttpRequest& request = *found->second;
        // Unlinked before Complete(), which releases the request's transfer. With _client null,
        // the request's destructor does not call Remove() either.
        _active.erase(found);
        request._client = nullptr;
        request.Complete();
    }
}

void HttpClient::ReadLocalFiles() {
    std::vector<std::shared_ptr<HttpTransfer>> local;
    local.swap(_local);
    for (std::shared_ptr<HttpTransfer>& transfer : local) {
        // Blocks for the whole read, so it runs outside the lock and the network thread can still
        // publish meanwhile.
        transfer->Finish(curl_easy_perform(transfer->Easy()));
        std::lock_guard lock(_mutex);
        _finished.push_back(std::move(transfer));
    }
}

bool HttpClient::WaitUntilTransfersEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    return _ended.wait_for(lock, timeout, [this] { return AllEnded(); });
}

bool HttpClient::WaitFor(HttpRequest& request, std::chrono::milliseconds limit) {
    if (request.IsDone()) return true;
    const std::shared_ptr<HttpTransfer> transfer = request._transfer;
    if (request._client != this || !transfer || !_active.contains(transfer.get())) return false;
    {
        const auto ended = [&] {
            return std::find(_finished.begin(), _finished.end(), transfer) != _finished.end();
        };
        std::unique_lock lock(_mutex);
        if (!_ended.wait_for(lock, limit, ended)) return false;
        // Taken out here because this call completes the request itself, leaving nothing for the
        // next Poll() to handle.
        _finished.erase(std::find(_finished.begin(), _finished.end(), transfer));
    }
    _active.erase(transfer.get());
    request._client = nullptr;
    request.Complete();
    return true;
}

// Under _mutex, on the main thread.
bool HttpClient::AllEnded() const {
    std::unordered_set<const HttpTransfer*> ended;
    for (const auto& transfer : _finished) ended.insert(transfer.get());
    // Local reads end in the next Poll().
    for (const auto& transfer : _local) ended.insert(transfer.get());
    for (const auto& [transfer, request] : _active)
        if (!ended.contains(transfer)) return false;
    return true;
}

void HttpClient::FailAll(const std::string& error) {
    // Copied first because Remove() erases from _active, which would invalidate a loop over it.
    // Remove() also has to precede Fail(), which resets the transfer that Remove() looks up.
    std::vector<HttpRequest*> requests;
    for (const auto& [transfer, request] : _active) requests.push_back(request);
    for (HttpRequest* request : requests) {
        Remove(*request);
        request->Fail(error);
    }
}

void HttpClient::Publish(std::shared_ptr<HttpTransfer> transfer) {
    {
        std::lock_guard lock(_mutex);
        _finished.push_back(std::move(transfer));
    }
    // Notifies after unlocking, so a woken waiter can take _mutex straight away. Waiters recheck
    // their own condition, as any transfer's end wakes them.
    _ended.notify_all();
}

void HttpClient::Run() {
    std::vector<std::shared_ptr<HttpTransfer>> added;
    std::vector<std::shared_ptr<HttpTransfer>> cancelled;
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            if (_stop) break;
            added.swap(_added);
            cancelled.swap(_cancelled);
        }
        for (std::shared_ptr<HttpTransfer>& transfer : added) {
            const CURLMcode rc = curl_multi_add_handle(_multi, transfer->Easy());
            if (rc == CURLM_OK) {
                _running.emplace(transfer->Easy(), std::move(transfer));
            } else {
                transfer->Fail(curl_multi_strerror(rc));
                Publish(std::move(transfer));
            }
        }
        // Emptied before the next swap, which would otherwise put the old entries back into
        // _added.
        added.clear();
        // A cancelled transfer has been through the add loop in an earlier round, because Remove()
        // takes one still waiting out of _added instead of cancelling it.
        for (const std::shared_ptr<HttpTransfer>& transfer : cancelled) {
            // A transfer that has ended meanwhile has no handle any more.
            const auto found = transfer->Easy() ? _running.find(transfer->Easy()) : _running.end();
            if (found == _running.end()) continue;
            curl_multi_remove_handle(_multi, found->first);
            _running.erase(found);
            transfer->Drop();
        }
        cancelled.clear();

        int stillRunning = 0;
        const CURLMcode rc = curl_multi_perform(_multi, &stillRunning);
        if (rc != CURLM_OK) {
            // The multi handle is unusable; end the transfers instead of
            // leaving them running forever.
            for (auto& [easy, transfer] : _running) {
                curl_multi_remove_handle(_multi, easy);
                transfer->Fail(curl_multi_strerror(rc));
                Publish(std::move(transfer));
            }
            _running.clear();
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(_multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            // The message does not survive removing its handle; copy it first.
            CURL* const easy = message->easy_handle;
            const CURLcode result = message->data.result;
            const auto found = _running.find(easy);
            if (found == _running.end()) continue;
            // A handle must leave the multi handle before it can be added again, so this comes
            // ahead of the restart. On success the transfer stays in _running under the same key.
            curl_multi_remove_handle(_multi, easy);
            // A resumed download whose answer does not continue its kept bytes goes again from 0.
            if (found->second->RestartFromZero(result)) {
                if (curl_multi_add_handle(_multi, easy) == CURLM_OK) continue;
                found->second->Fail("cannot start the download again from 0");
                std::shared_ptr<HttpTransfer> failed = std::move(found->second);
                _running.erase(found);
                Publish(std::move(failed));
                continue;
            }
            std::shared_ptr<HttpTransfer> transfer = std::move(found->second);
            // Erased while the handle is still valid as a key, since an ended transfer no longer
            // has one.
            _running.erase(found);
            transfer->Finish(result);
            Publish(std::move(transfer));
        }
        // A wakeup sent since the lists were swapped is not lost: curl remembers it and this call
        // returns at once.
        curl_multi_poll(_multi, nullptr, 0, kIdleWaitMs, nullptr);
    }
    // Reached only on stop. These transfers are dropped rather than published, as FailAll() has
    // already ended their requests.
    for (auto& [easy, transfer] : _running) {
        curl_multi_remove_handle(_multi, easy);
        transfer->Drop();
    }
    _running.clear();
}

}  // namespace cs

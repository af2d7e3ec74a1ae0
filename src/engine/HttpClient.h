#pragma once

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace cs {

class HttpRequest;
class HttpTransfer;

// Runs every HttpRequest on one libcurl multi handle driven by a network
// thread of its own (curl_multi_poll, woken by curl_multi_wakeup when a
// request is added or cancelled), so transfers move at the speed of the wire
// whatever the frame rate.
//
// The main thread sees the transfers through their requests: Poll(), called
// by the engine's frame hook at the start of every frame, copies the progress
// and headers the network thread has published into the requests and applies
// the completions, so a routine waiting for a request resumes in the first
// frame after its transfer ended. Request state is only ever written on the
// main thread; the hand-over is described in HttpTransfer.
//
// Local file:/// reads do not go to the network thread: curl reads a local
// file in one blocking step, so the next Poll() reads it on the main thread
// and completes it in that frame, as the frame loop always did.
//
// The client refers to running requests without owning them: a request that
// is destroyed cancels its transfer in its destructor. Every member but the
// network thread's own is main thread only.
class HttpClient {
public:
    static HttpClient& Instance();

    // Requests still running at shutdown end as network errors; the network
    // thread is joined.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Applies what the network thread published since the last call.
    void Poll();
    // Requests started and not yet seen done on the main thread.
    size_t ActiveCount() const { return _active.size(); }
    // Blocks until every active request's transfer has ended on the network
    // thread (the next Poll() then completes them), or `timeout` passed; true
    // when none is left running. For tests and tools that have nothing else to
    // do; a frame never calls it.
    bool WaitUntilTransfersEnd(std::chrono::milliseconds timeout);
    // Waits at most `limit` for the request's transfer to end on the network
    // thread and completes the request at once instead of at the next Poll();
    // true when it is done. A file:/// read is left to the next Poll().
    bool WaitFor(HttpRequest& request, std::chrono::milliseconds limit);

private:
    friend class HttpRequest;

    HttpClient();
    // Hands a configured request's transfer to the network thread; returns an
    // error text, empty on success.
    std::string Add(HttpRequest& request);
    // Cancels the request's transfer; the request no longer refers to the client.
    void Remove(HttpRequest& request);
    // Ends every running request with error.
    void FailAll(const std::string& error);

    // The network thread.
    void Run();
    void Publish(std::shared_ptr<HttpTransfer> transfer);
    bool AllEnded() const;

    // Reads the local files started since the last Poll().
    void ReadLocalFiles();

    // Main thread only.
    std::unordered_map<const HttpTransfer*, HttpRequest*> _active;
    std::vector<std::shared_ptr<HttpTransfer>> _local;

    // Shared, under _mutex.
    mutable std::mutex _mutex;
    std::condition_variable _ended;
    std::vector<std::shared_ptr<HttpTransfer>> _added;
    std::vector<std::shared_ptr<HttpTransfer>> _cancelled;
    std::vector<std::shared_ptr<HttpTransfer>> _finished;
    bool _stop = false;

    // The multi handle belongs to the network thread (curl_multi_wakeup is
    // the one call other threads make on it).
    CURLM* _multi = nullptr;
    std::unordered_map<CURL*, std::shared_ptr<HttpTransfer>> _running;
    std::thread _thread;
};

}  // namespace cs

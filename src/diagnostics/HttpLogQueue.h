#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/HttpRequest.h"
#include "hotfix/RetryDelay.h"

namespace cs {

// Keeps error reports that the log service could not take, so that none is
// lost while the service is away: a report whose post fails with a network
// error, a 5xx answer or 429 waits in a bounded queue in the persistent data
// folder and is posted again, oldest first, after a growing delay (the
// service's Retry-After when it sends one). Reports with the same text,
// game and version while waiting become one with a counter, posted as the
// form field "repeat" (the service adds it to the entry's own counter). The
// queue is one file, written atomically within a second of every change and
// when the queue goes, so it survives a restart of the client; the next
// client posts what it finds there.
//
// One queue per data folder, shared by the components that post reports
// (Logger, HttpLogSystem) while one of them holds it, and pumped by a frame
// hook of the engine that was current when it was made. Main thread only.
class HttpLogQueue {
public:
    // Most reports kept; past it the oldest waiting report is dropped.
    static constexpr size_t kCapacity = 200;
    // The longest wait honoured from a Retry-After answer, in seconds.
    static constexpr double kLongestRetryAfter = 3600;
    // Largest queue file read back; a bigger one is set aside as damaged.
    static constexpr uintmax_t kLargestFile = 8u << 20;
    // Changes are written to the file at most this often (and when the queue
    // goes), so a storm of errors does not flush the disk every frame.
    static constexpr double kSaveInterval = 1.0;
    // Largest counter read back from the file.
    static constexpr int64_t kLargestCounter = 1000000000;

    struct Report {
        std::string url;  // the full address to post to
        HttpRequest::Fields form;
        int64_t counter = 1;  // how many times it was reported while waiting
    };

    // The queue of the current data folder, made (and read back from its file) on first use.
    static std::shared_ptr<HttpLogQueue> Shared();

    explicit HttpLogQueue(std::string filePath, RetryDelay::Policy policy = {2.0, 300.0, 0.2});
    ~HttpLogQueue();
    HttpLogQueue(const HttpLogQueue&) = delete;
    HttpLogQueue& operator=(const HttpLogQueue&) = delete;

    // Posts a report now, or, while reports are waiting, queues it behind
    // them. When a post of its own fails, `failurePrefix` and the error text
    // are written to the log.
    void Send(std::string url, HttpRequest::Fields form, std::string failurePrefix);
    // Finishes the posts that are done and starts the next waiting one when its time has come.
    void Pump();

    const std::vector<Report>& Waiting() const { return _waiting; }
    // Seconds on the frame clock until the next waiting report is posted (0: at the next pump).
    double SecondsToNextAttempt() const;
    // Posts of the queue and posts of Send that are running.
    size_t Running() const;
    // Writes the queue's file now if it changed since it was last written.
    void Flush();

    // Whether an answer means "try again later".
    static bool IsRetryable(const HttpRequest& request);
    // The Retry-After header's seconds (a delay, not a date), bounded; nothing when absent or unreadable.
    static std::optional<double> RetryAfter(const HttpRequest& request);

private:
    struct Direct {
        std::shared_ptr<HttpRequest> request;
        std::string url;
        HttpRequest::Fields form;
        std::string failurePrefix;
    };

    void Enqueue(std::string url, HttpRequest::Fields form, int64_t counter);
    void Backoff(const HttpRequest& request);
    void FinishAttempt();
    void Load();
    // Marks the file out of date; Pump writes it once kSaveInterval has passed since the last write.
    void Save() { _dirty = true; }
    static double Now();

    std::string _filePath;
    std::vector<Report> _waiting;
    std::vector<Direct> _direct;
    std::shared_ptr<HttpRequest> _attempt;  // the post of _waiting.front()
    int64_t _attemptCounter = 0;            // how many reports that post stands for
    RetryDelay _delay;
    double _nextAttempt = 0;
    bool _dirty = false;
    double _lastWrite = -kSaveInterval;
};

}  // namespace cs

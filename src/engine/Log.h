#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cs {

enum class LogType { Error, Assert, Warning, Log, Exception };

// The engine log. Lines written on the main thread go to every listener of
// the log event (message, stack text, type) and, when echo is on, to
// standard error. Lines written on any other thread go to standard error at
// once and, while an engine runs, wait in a bounded queue that the main
// thread hands to the listeners at the next frame (FlushWorkerLines), marked
// with kWorkerMark; listeners only ever run on the main thread.
class Log {
public:
    using Listener = std::function<void(const std::string& message, const std::string& stack, LogType type)>;

    // Put in front of a worker-thread line when it reaches the listeners.
    static constexpr std::string_view kWorkerMark = "[worker] ";
    // Worker-thread lines that may wait for the main thread; further lines
    // are counted and reported as dropped with the next flush.
    static constexpr size_t kMaxWorkerLines = 1000;

    static void Write(LogType type, std::string_view message, std::string_view stack = {});
    static void Info(std::string_view message) { Write(LogType::Log, message); }
    static void Warning(std::string_view message) { Write(LogType::Warning, message); }
    static void Error(std::string_view message) { Write(LogType::Error, message); }
    static void Exception(std::string_view message, std::string_view stack = {}) {
        Write(LogType::Exception, message, stack);
    }
    static void Assert(std::string_view message) { Write(LogType::Assert, message); }

    static int AddListener(Listener listener);
    static void RemoveListener(int id);

    // The thread whose lines reach the event (the thread that made the
    // engine). Worker-thread lines are queued from then on; a queue left
    // from before is dropped.
    static void SetMainThread();
    static bool OnMainThread();
    static void SetEcho(bool echo);

    // Main thread only (elsewhere it does nothing): hands the queued
    // worker-thread lines to the listeners in the order they were written,
    // then a warning with the count of lines dropped since the last flush.
    // They were echoed when written, so they are not echoed again.
    static void FlushWorkerLines();
    // Ends the queuing (the engine is going): worker-thread lines go to
    // standard error only again, and waiting lines are dropped.
    static void StopWorkerQueue();

    static const char* TypeName(LogType type);
};

}  // namespace cs

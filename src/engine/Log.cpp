/*
 * Routes each log line by the thread that writes it. A main-thread line is echoed when echo is on
 * and goes straight to the listeners through Dispatch; a line from another thread is echoed at
 * once and waits in a bounded queue until the main thread flushes it into the same Dispatch. Both
 * paths share one LogState, whose mutex guards only the worker queue, its flag and its drop count.
 * The listener list and the pending lines have no lock, so they belong to the main thread.
 */
#include "engine/Log.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/Reflect.h"

namespace cs {

namespace {
using Line = std::tuple<LogType, std::string, std::string>;

struct LogState {
    // Starts as the thread that first reaches State(), until SetMainThread names another.
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::pair<int, Log::Listener>> listeners;
    int nextId = 0;
    bool dispatching = false;
    // Lines written by a listener while the event runs are delivered after it.
    std::deque<Line> pending;
    std::atomic<bool> echo = true;

    // Lines written on other threads, waiting for the main thread.
    std::mutex workerMutex;
    // False until SetMainThread runs, so earlier worker lines are echoed but not kept.
    bool queueing = false;
    std::vector<Line> workerLines;
    size_t workerDropped = 0;
};

LogState& State() {
    // Built on first use, so code that logs during static initialisation already finds it
    // constructed.
    static LogState state;
    return state;
}

void Echo(LogType type, std::string_view message, std::string_view stack) {
    std::string line = type == LogType::Log ? fmt::format("{}\n", message)
                                            : fmt::format("[{}] {}\n", Log::TypeName(type), message);
    if (!stack.empty()) line += fmt::format("{}\n", stack);
    // Message and stack leave in one write, so lines from several threads are not mixed halfway
    // through.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

constexpr size_t kMaxPending = 1000;

void QueueWorkerLine(LogType type, std::string_view message, std::string_view stack) {
    LogState& s = State();
    std::lock_guard lock(s.workerMutex);
    if (!s.queueing) return;
    // A full queue keeps its oldest lines and only counts the new one.
    if (s.workerLines.size() >= Log::kMaxWorkerLines) {
        ++s.workerDropped;
        return;
    }
    s.workerLines.emplace_back(type, fmt::format("{}{}", Log::kWorkerMark, message), stack);
}

// Main thread: hands one line to every listener; a line written by a
// listener meanwhile waits for the current one to be delivered.
void Dispatch(Line line) {
    LogState& s = State();
    // Reached when a listener logs. If it writes B and C while A is being delivered, every
    // listener gets A first, then B, then C. Past kMaxPending waiting lines, further ones are
    // discarded without a count.
    if (s.dispatching) {
        if (s.pending.size() < kMaxPending) s.pending.push_back(std::move(line));
        return;
    }
    s.dispatching = true;
    for (;;) {
        auto listeners = s.listeners;  // a listener may add or remove listeners
        // This walks the copy, so a listener removed during delivery can still receive the current
        // line, and an added one starts with the next.
        for (auto& [id, listener] : listeners) {
            try {
                listener(std::get<1>(line), std::get<2>(line), std::get<0>(line));
            } catch (const std::exception& e) {
                // Goes to stderr directly: logging it would queue another line for the same
                // listener, which could fail again without end.
                std::fprintf(stderr, "log listener failed: %s\n", e.what());
            }
        }
        if (s.pending.empty()) break;
        line = std::move(s.pending.front());
        s.pending.pop_front();
    }
    s.dispatching = false;
}
}  // namespace

const char* Log::TypeName(LogType type) {
    switch (type) {
        case LogType::Error:
            return "Error";
        case LogType::Assert:
            return "Assert";
        case LogType::Warning:
            return "Warning";
        case LogType::Log:
            return "Log";
        case LogType::Exception:
            return "Exception";
    }
    return "?";
}

void Log::Write(LogType type, std::string_view message, std::string_view stack) {
    LogState& s = State();
    if (!OnMainThread()) {
        Echo(type, message, stack);
        QueueWorkerLine(type, message, stack);
        return;
    }
    if (s.echo) Echo(type, message, stack);
    Dispatch({type, std::string(message), std::string(stack)});
}

void Log::FlushWorkerLines() {
    if (!OnMainThread()) return;
    LogState& s = State();
    std::vector<Line> lines;
    size_t dropped = 0;
    {
        // Only the swap happens under the lock. Listeners run after it is released, so workers can
        // go on logging meanwhile, and a listener that calls StopWorkerQueue does not deadlock on
        // this mutex.
        std::lock_guard lock(s.workerMutex);
        lines.swap(s.workerLines);
        std::swap(dropped, s.workerDropped);
    }
    for (Line& line : lines) Dispatch(std::move(line));
    // Written as an ordinary main-thread line, so unlike the flushed lines it is also echoed.
    if (dropped > 0)
        Warning(fmt::format("log: {} lines from worker threads were dropped (more than {} were waiting)",
                            dropped, kMaxWorkerLines));
}

void Log::StopWorkerQueue() {
    LogState& s = State();
    std::lock_guard lock(s.workerMutex);
    s.queueing = false;
    s.workerLines = {};
    s.workerDropped = 0;
}

int Log::AddListener(Listener listener) {
    LogState& s = State();
    // Ids start at 1, which leaves 0 free for callers to mean "not listening".
    s.listeners.emplace_back(++s.nextId, std::move(listener));
    return s.nextId;
}

void Log::RemoveListener(int id) {
    std::erase_if(State().listeners, [id](const auto& l) { return l.first == id; });
}

void Log::SetMainThread() {
    LogState& s = State();
    s.mainThread = std::this_thread::get_id();
    std::lock_guard lock(s.workerMutex);
    s.queueing = true;
    s.workerLines = {};
    s.workerDropped = 0;
}

bool Log::OnMainThread() {
    return std::this_thread::get_id() == State().mainThread;
}

void Log::SetEcho(bool echo) {
    State().echo = echo;
}

// Log as scripts see it: the static class "Log" with one-argument
// Info, Warning, Error and Exception taking any value (the script host
// redirects these calls to append the script stack).
namespace {
// Carries no data; it gives the reflected static class a C++ type to be registered under.
struct LogStatics {
    static void Reflect(TypeBuilder<LogStatics>& t);
};
}  // namespace

CS_REFLECT(LogStatics, "Log", "The log: Info, Warning, Error and Exception lines") {
    t.StaticMethod("Info", [](Value message) {
         Log::Info(message.ToString());
     }).Doc("Logs an information line (any value, as text)", {"message"});
    t.StaticMethod("Warning", [](Value message) {
         Log::Warning(message.ToString());
     }).Doc("Logs a warning line", {"message"});
    t.StaticMethod("Error", [](Value message) {
         Log::Error(message.ToString());
     }).Doc("Logs an error line", {"message"});
    t.StaticMethod("Exception", [](Value message) {
         Log::Exception(message.ToString());
     }).Doc("Logs an exception line", {"message"});
}

}  // namespace cs

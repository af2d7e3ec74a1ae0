#include "engine/Log.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

#include "engine/Reflect.h"

namespace cs {

namespace {
struct LogState {
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::pair<int, Log::Listener>> listeners;
    int nextId = 0;
    bool dispatching = false;
    // Lines written by a listener while the event runs are delivered after it.
    std::deque<std::tuple<LogType, std::string, std::string>> pending;
    std::atomic<bool> echo = true;
};

LogState& State() {
    static LogState state;
    return state;
}

void Echo(LogType type, std::string_view message, std::string_view stack) {
    std::string line = type == LogType::Log ? fmt::format("{}\n", message)
                                            : fmt::format("[{}] {}\n", Log::TypeName(type), message);
    if (!stack.empty()) line += fmt::format("{}\n", stack);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

constexpr size_t kMaxPending = 1000;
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
        return;
    }
    if (s.echo) Echo(type, message, stack);
    if (s.dispatching) {
        if (s.pending.size() < kMaxPending) s.pending.emplace_back(type, message, stack);
        return;
    }
    s.dispatching = true;
    std::tuple<LogType, std::string, std::string> line{type, message, stack};
    for (;;) {
        auto listeners = s.listeners;  // a listener may add or remove listeners
        for (auto& [id, listener] : listeners) {
            try {
                listener(std::get<1>(line), std::get<2>(line), std::get<0>(line));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "log listener failed: %s\n", e.what());
            }
        }
        if (s.pending.empty()) break;
        line = std::move(s.pending.front());
        s.pending.pop_front();
    }
    s.dispatching = false;
}

int Log::AddListener(Listener listener) {
    LogState& s = State();
    s.listeners.emplace_back(++s.nextId, std::move(listener));
    return s.nextId;
}

void Log::RemoveListener(int id) {
    std::erase_if(State().listeners, [id](const auto& l) { return l.first == id; });
}

void Log::SetMainThread() {
    State().mainThread = std::this_thread::get_id();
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
struct LogStatics {
    static void Reflect(TypeBuilder<LogStatics>& t);
};
}  // namespace

CS_REFLECT(LogStatics, "Log") {
    t.StaticMethod("Info", [](Value message) { Log::Info(message.ToString()); });
    t.StaticMethod("Warning", [](Value message) { Log::Warning(message.ToString()); });
    t.StaticMethod("Error", [](Value message) { Log::Error(message.ToString()); });
    t.StaticMethod("Exception", [](Value message) { Log::Exception(message.ToString()); });
}

}  // namespace cs

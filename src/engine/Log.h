#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cs {

enum class LogType { Error, Assert, Warning, Log, Exception };

// The engine log. Lines written on the main thread go to every listener of
// the log event (message, stack text, type) and, when echo is on, to
// standard error; lines written on any other thread go only to standard
// error, never to the event.
class Log {
public:
    using Listener = std::function<void(const std::string& message, const std::string& stack, LogType type)>;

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

    // The thread whose lines reach the event (the thread that made the engine).
    static void SetMainThread();
    static bool OnMainThread();
    static void SetEcho(bool echo);

    static const char* TypeName(LogType type);
};

}  // namespace cs

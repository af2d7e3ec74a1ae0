/*
 * Builds a captured log message and exposes it to scripts, which read the stored time point only
 * as formatted text while the other bound fields map directly to members.
 */
#include "diagnostics/LoggerTextObj.h"

#include <time.h>

#include <array>

#include "engine/Reflect.h"

namespace cs {

LoggerTextObj::LoggerTextObj(std::chrono::system_clock::time_point time, std::string message,
                             std::string stackTrace, std::string colorStr, int tag)
    : time(time),
      message(std::move(message)),
      stackTrace(std::move(stackTrace)),
      colorStr(std::move(colorStr)),
      tag(tag) {}

std::string LoggerTextObj::TimeText() const {
    const time_t seconds = std::chrono::system_clock::to_time_t(time);
    tm local{};
    // localtime_r fills the caller's struct, so no static buffer is shared between threads as with
    // localtime.
    localtime_r(&seconds, &local);
    std::array<char, 32> text{};
    // A four-digit year gives 19 characters, well inside the 32 bytes. strftime returns the length
    // without the terminator, so the string is built from exactly that many characters.
    const size_t n = strftime(text.data(), text.size(), "%Y/%m/%d %H:%M:%S", &local);
    return std::string(text.data(), n);
}

CS_REFLECT(LoggerTextObj, "LoggerTextObj", "One captured log message") {
    t.Base<Object>();
    t.Property("time", [](const LoggerTextObj& o) { return o.TimeText(); }).Doc("Capture time, local \"yyyy/MM/dd HH:mm:ss\"");
    t.Field("message", &LoggerTextObj::message).Doc("The message text");
    t.Field("stackTrace", &LoggerTextObj::stackTrace).Doc("The stack trace (empty for tagged messages)");
    t.Field("colorStr", &LoggerTextObj::colorStr).Doc("Colour as eight hex digits RRGGBBAA, or empty");
    t.Field("tag", &LoggerTextObj::tag).Doc("The tag number (LoggerTag)");
}

}  // namespace cs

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
    localtime_r(&seconds, &local);
    std::array<char, 32> text{};
    const size_t n = strftime(text.data(), text.size(), "%Y/%m/%d %H:%M:%S", &local);
    return std::string(text.data(), n);
}

CS_REFLECT(LoggerTextObj, "LoggerTextObj") {
    t.Base<Object>();
    t.Property("time", [](const LoggerTextObj& o) { return o.TimeText(); });
    t.Field("message", &LoggerTextObj::message);
    t.Field("stackTrace", &LoggerTextObj::stackTrace);
    t.Field("colorStr", &LoggerTextObj::colorStr);
    t.Field("tag", &LoggerTextObj::tag);
}

}  // namespace cs

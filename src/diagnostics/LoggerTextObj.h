#pragma once

#include <chrono>
#include <string>

#include "engine/Object.h"

namespace cs {

// One captured log message, owned by the logger page that holds it.
class LoggerTextObj : public Object {
    CS_OBJECT(LoggerTextObj)

    LoggerTextObj() = default;
    LoggerTextObj(std::chrono::system_clock::time_point time, std::string message, std::string stackTrace,
                  std::string colorStr, int tag);

    // The capture time in the console's form, local time "yyyy/MM/dd HH:mm:ss"
    // (fixed width, so page sizes do not depend on the date).
    std::string TimeText() const;

    std::chrono::system_clock::time_point time;
    std::string message;
    // Empty for tagged messages.
    std::string stackTrace;
    // Eight hex digits RRGGBBAA, or empty.
    std::string colorStr;
    int tag = 0;
};

}  // namespace cs

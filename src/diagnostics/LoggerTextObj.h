#pragma once

#include <chrono>
#include <cstdint>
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
    // Place in the order of capture, from 1, given by the logger when it stores the message;
    // 0 before. The console's search and its tag pages find a message by it.
    uint64_t seq = 0;
};

}  // namespace cs

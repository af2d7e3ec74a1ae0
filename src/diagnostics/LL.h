#pragma once

#include <string>

#include "diagnostics/LoggerTag.h"
#include "engine/Reflect.h"

namespace cs {

// The scripts' short entry for tagged logging.
class LL {
    CS_STATIC_CLASS(LL)

    // Forwards to Logger::LogTag.
    static void Log(const std::string& msg, LoggerTag tag, const std::string& tagName,
                    const std::string& colorStr);
};

}  // namespace cs

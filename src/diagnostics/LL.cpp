#include "diagnostics/LL.h"

#include "diagnostics/Logger.h"

namespace cs {

void LL::Log(const std::string& msg, LoggerTag tag, const std::string& tagName, const std::string& colorStr) {
    Logger::LogTag(msg, tag, tagName, colorStr);
}

CS_REFLECT(LL, "LL") {
    t.StaticMethod("Log", &LL::Log);
}

}  // namespace cs

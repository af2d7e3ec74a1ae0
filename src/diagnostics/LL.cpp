/*
 * Passes a tagged message on to Logger::LogTag with its arguments unchanged, and exposes that call
 * to scripts under the name LL.
 */
#include "diagnostics/LL.h"

#include "diagnostics/Logger.h"

namespace cs {

void LL::Log(const std::string& msg, LoggerTag tag, const std::string& tagName, const std::string& colorStr) {
    Logger::LogTag(msg, tag, tagName, colorStr);
}

CS_REFLECT(LL, "LL", "Short entry for tagged logging to the console") {
    t.StaticMethod("Log", &LL::Log).Doc("Stores a message in the console under a tag (a custom tag by tagName, in colour RRGGBBAA)", {"msg", "tag", "tagName", "colorStr"});
}

}  // namespace cs

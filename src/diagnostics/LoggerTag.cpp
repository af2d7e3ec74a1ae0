#include "diagnostics/LoggerTag.h"

#include "engine/Reflect.h"

namespace cs {

namespace {
// What scripts see of the enumeration: a class of read-only int constants.
class LoggerTagType {
    CS_STATIC_CLASS(LoggerTagType)
};
}  // namespace

CS_REFLECT(LoggerTagType, "LoggerTag", "Tag numbers of console messages; numbers above Exception are custom tags") {
    using enum LoggerTag;
    t.EnumConstants<LoggerTag>(
        {{"Log", Log}, {"Warning", Warning}, {"Error", Error}, {"Exception", Exception}, {"Custom", Custom}});
}

}  // namespace cs

#include "diagnostics/LoggerTag.h"

#include "engine/Reflect.h"

namespace cs {

namespace {
// What scripts see of the enumeration: a class of read-only int constants.
class LoggerTagType {
    CS_STATIC_CLASS(LoggerTagType)
};
}  // namespace

CS_REFLECT(LoggerTagType, "LoggerTag") {
    using enum LoggerTag;
    for (auto [name, value] :
         {std::pair{"Log", Log}, std::pair{"Warning", Warning}, std::pair{"Error", Error},
          std::pair{"Exception", Exception}, std::pair{"Custom", Custom}})
        t.StaticProperty(name, [value] { return static_cast<int>(value); });
}

}  // namespace cs

#include "scripthost/LuaWait.h"

#include <memory>

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(
    LuaWait, "Wait",
    "What a routine yields to wait: Wait.Seconds(s), Wait.NextFrame(), Wait.EndOfFrame(), Wait.Until(fn)") {
    t.Base<Object>();
    t.StaticMethod("Seconds",
                   [](double seconds) { return std::make_shared<LuaWait>(Kind::Seconds, seconds, nullptr); });
    t.StaticMethod("NextFrame", [] { return std::make_shared<LuaWait>(Kind::NextFrame, 0.0, nullptr); });
    t.StaticMethod("EndOfFrame", [] { return std::make_shared<LuaWait>(Kind::EndOfFrame, 0.0, nullptr); });
    t.StaticMethod("Until", [](CallablePtr condition) {
        if (!condition) throw ArgumentError("Wait.Until needs a function");
        return std::make_shared<LuaWait>(Kind::Until, 0.0, std::move(condition));
    });
}

}  // namespace cs

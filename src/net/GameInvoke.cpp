#include "net/GameInvoke.h"

#include "engine/Reflect.h"
#include "util/GameTools.h"

namespace cs {

CS_REFLECT(GameInvoke, "GameInvoke") {
    t.Base<Component>();
    t.StaticProperty("ClazzName", [] { return std::string(ClazzName); });
    t.StaticProperty("Heart", [] { return std::string(Heart); });
    t.Field("_www", &GameInvoke::_www);
    t.Field("_heartDelayTime", &GameInvoke::_heartDelayTime);
    t.Property(
        "IP", [](const GameInvoke& g) { return g.IP; },
        [](GameInvoke& g, std::string ip) { g.IP = std::move(ip); });
    t.Property(
        "Port", [](const GameInvoke& g) { return g.Port; }, [](GameInvoke& g, int port) { g.Port = port; });
    t.Field("_lockPopWin", &GameInvoke::_lockPopWin);
    t.Field("_heartCheckSwitch", &GameInvoke::_heartCheckSwitch);
    t.Field("_checkTime", &GameInvoke::_checkTime);
    t.Field("_heartSendTicks", &GameInvoke::_heartSendTicks);
    t.Field("_connectting", &GameInvoke::_connectting);
    t.Field("_checkOutTimeDelta", &GameInvoke::_checkOutTimeDelta);
    t.Field("_checkOutTimeDT", &GameInvoke::_checkOutTimeDT);
    t.Field("curNetStatus", &GameInvoke::curNetStatus);
    t.Field("preNetStatus", &GameInvoke::preNetStatus);
    t.Field("_notReachable", &GameInvoke::_notReachable);
    t.Field("_notReachableTimeout", &GameInvoke::_notReachableTimeout);
    t.Field("_curNRTime", &GameInvoke::_curNRTime);
}

}  // namespace cs

#include "net/BattleInvoke.h"

#include "engine/Reflect.h"
#include "util/GameTools.h"

namespace cs {

CS_REFLECT(BattleInvoke, "BattleInvoke") {
    t.Base<Component>();
    t.StaticProperty("ClazzName", [] { return std::string(ClazzName); });
    t.StaticProperty("Heart", [] { return std::string(Heart); });
    t.Field("_heartDelayTime", &BattleInvoke::_heartDelayTime);
    t.Property(
        "IP", [](const BattleInvoke& b) { return b.IP; },
        [](BattleInvoke& b, std::string ip) { b.IP = std::move(ip); });
    t.Property(
        "Port", [](const BattleInvoke& b) { return b.Port; },
        [](BattleInvoke& b, int port) { b.Port = port; });
    t.Field("_lockPopWin", &BattleInvoke::_lockPopWin);
    t.Field("_heartCheckSwitch", &BattleInvoke::_heartCheckSwitch);
    t.Field("_checkTime", &BattleInvoke::_checkTime);
    t.Field("_heartSendTicks", &BattleInvoke::_heartSendTicks);
    t.Field("_connected", &BattleInvoke::_connected);
    t.Field("_connectting", &BattleInvoke::_connectting);
    t.Field("_checkOutTimeDelta", &BattleInvoke::_checkOutTimeDelta);
    t.Field("_checkOutTimeDT", &BattleInvoke::_checkOutTimeDT);
    t.Field("curNetStatus", &BattleInvoke::curNetStatus);
    t.Field("preNetStatus", &BattleInvoke::preNetStatus);
    t.Field("_notReachable", &BattleInvoke::_notReachable);
    t.Field("_notReachableTimeout", &BattleInvoke::_notReachableTimeout);
    t.Field("_curNRTime", &BattleInvoke::_curNRTime);
    t.Field("_poList", &BattleInvoke::_poList);
    t.Field("_poListIsLoop", &BattleInvoke::_poListIsLoop);
    t.Field("_poNextTime", &BattleInvoke::_poNextTime);
}

}  // namespace cs

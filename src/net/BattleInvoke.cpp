#include "net/BattleInvoke.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(BattleInvoke, "BattleInvoke",
           "The battle connection's supervisor, with the received packet list") {
    t.Base<ConnectionSupervisor>();
    t.StaticProperty("ClazzName", [] { return std::string(ClazzName); });
    t.StaticProperty("Heart", [] { return std::string(Heart); });
    t.Field("_connected", &BattleInvoke::_connected);
    t.Field("_poList", &BattleInvoke::_poList);
    t.Field("_poListIsLoop", &BattleInvoke::_poListIsLoop);
    t.Field("_poNextTime", &BattleInvoke::_poNextTime);
}

}  // namespace cs

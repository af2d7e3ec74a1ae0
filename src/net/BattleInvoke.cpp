/*
 * Registers BattleInvoke for reflection on top of its ConnectionSupervisor base, giving access to
 * its two constant names, its connected flag and the packet list with its loop and timing fields.
 */
#include "net/BattleInvoke.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(BattleInvoke, "BattleInvoke",
           "The battle connection's supervisor, with the received packet list") {
    t.Base<ConnectionSupervisor>();
    // The constant is a plain character pointer, so the getter builds a string from it.
    t.StaticProperty("ClazzName", [] { return std::string(ClazzName); });
    t.StaticProperty("Heart", [] { return std::string(Heart); });
    t.Field("_connected", &BattleInvoke::_connected);
    t.Field("_poList", &BattleInvoke::_poList)
        .Doc("Received PacketObjects; absent until the scripts make it");
    t.Field("_poListIsLoop", &BattleInvoke::_poListIsLoop);
    t.Field("_poNextTime", &BattleInvoke::_poNextTime).Doc("Seconds to the next packet of the list");
}

}  // namespace cs

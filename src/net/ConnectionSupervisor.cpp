/*
 * Binds the supervisor's state to script names and does no supervising itself. Scripts read and
 * write the members directly, so the C++ side contributes the starting values and the storage.
 * Derived supervisors reuse these bindings by naming this class as their base.
 */
#include "net/ConnectionSupervisor.h"

#include "engine/Reflect.h"
#include "util/GameTools.h"

namespace cs {

CS_REFLECT(ConnectionSupervisor, "ConnectionSupervisor",
           "The settings and state a connection supervisor keeps: heartbeat, checks and pop-up lock") {
    t.Base<Component>();
    t.Field("_heartDelayTime", &ConnectionSupervisor::_heartDelayTime).Doc("Seconds between heartbeats");
    // The getter returns a copy, so a script changes the address only by assigning a whole new
    // string, which the setter moves in.
    t.Property(
        "IP", [](const ConnectionSupervisor& s) { return s.IP; },
        [](ConnectionSupervisor& s, std::string ip) { s.IP = std::move(ip); }).Doc("The server address (empty until set)");
    t.Property(
        "Port", [](const ConnectionSupervisor& s) { return s.Port; },
        [](ConnectionSupervisor& s, int port) { s.Port = port; }).Doc("The server port");
    t.Field("_lockPopWin", &ConnectionSupervisor::_lockPopWin).Doc("Whether the connection pop-up is locked open");
    t.Field("_heartCheckSwitch", &ConnectionSupervisor::_heartCheckSwitch).Doc("Whether heartbeats are checked");
    t.Field("_checkTime", &ConnectionSupervisor::_checkTime).Doc("Seconds between checks");
    t.Field("_heartSendTicks", &ConnectionSupervisor::_heartSendTicks).Doc("Client ticks of the last heartbeat");
    t.Field("_connectting", &ConnectionSupervisor::_connectting).Doc("Whether a connection is being attempted");
    // This has no default in the class: the derived constructor must supply it, as GameInvoke does
    // with 5.
    t.Field("_checkOutTimeDelta", &ConnectionSupervisor::_checkOutTimeDelta).Doc("Seconds without a heartbeat answer before the connection counts as lost");
    // Null until a script assigns it.
    t.Field("_checkOutTimeDT", &ConnectionSupervisor::_checkOutTimeDT).Doc("Time kept by the scripts for the connection check");
    // Both reachability values start as NotReachable, so the first comparison sees a change only
    // if the network is up.
    t.Field("curNetStatus", &ConnectionSupervisor::curNetStatus).Doc("The network reachability now");
    t.Field("preNetStatus", &ConnectionSupervisor::preNetStatus).Doc("The network reachability at the last check");
    t.Field("_notReachable", &ConnectionSupervisor::_notReachable).Doc("Whether the network is unreachable");
    t.Field("_notReachableTimeout", &ConnectionSupervisor::_notReachableTimeout).Doc("Seconds without network before it counts as lost");
    t.Field("_curNRTime", &ConnectionSupervisor::_curNRTime).Doc("Seconds the network has been unreachable");
}

}  // namespace cs

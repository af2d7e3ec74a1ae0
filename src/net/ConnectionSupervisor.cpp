#include "net/ConnectionSupervisor.h"

#include "engine/Reflect.h"
#include "util/GameTools.h"

namespace cs {

CS_REFLECT(ConnectionSupervisor, "ConnectionSupervisor",
           "The settings and state a connection supervisor keeps: heartbeat, checks and pop-up lock") {
    t.Base<Component>();
    t.Field("_heartDelayTime", &ConnectionSupervisor::_heartDelayTime).Doc("Seconds between heartbeats");
    t.Property(
        "IP", [](const ConnectionSupervisor& s) { return s.IP; },
        [](ConnectionSupervisor& s, std::string ip) { s.IP = std::move(ip); });
    t.Property(
        "Port", [](const ConnectionSupervisor& s) { return s.Port; },
        [](ConnectionSupervisor& s, int port) { s.Port = port; });
    t.Field("_lockPopWin", &ConnectionSupervisor::_lockPopWin);
    t.Field("_heartCheckSwitch", &ConnectionSupervisor::_heartCheckSwitch);
    t.Field("_checkTime", &ConnectionSupervisor::_checkTime).Doc("Seconds between checks");
    t.Field("_heartSendTicks", &ConnectionSupervisor::_heartSendTicks);
    t.Field("_connectting", &ConnectionSupervisor::_connectting);
    t.Field("_checkOutTimeDelta", &ConnectionSupervisor::_checkOutTimeDelta);
    t.Field("_checkOutTimeDT", &ConnectionSupervisor::_checkOutTimeDT);
    t.Field("curNetStatus", &ConnectionSupervisor::curNetStatus);
    t.Field("preNetStatus", &ConnectionSupervisor::preNetStatus);
    t.Field("_notReachable", &ConnectionSupervisor::_notReachable);
    t.Field("_notReachableTimeout", &ConnectionSupervisor::_notReachableTimeout);
    t.Field("_curNRTime", &ConnectionSupervisor::_curNRTime);
}

}  // namespace cs

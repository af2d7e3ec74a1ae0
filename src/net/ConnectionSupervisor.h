#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Device.h"

namespace cs {

class DateTime;

// What the lobby and battle supervisors share: the settings and running state
// of a connection's heartbeat, connection check, reachability watch and
// pop-up lock. The supervising itself is done by the downloaded scripts.
class ConnectionSupervisor : public Component {
    CS_OBJECT(ConnectionSupervisor)

    float _heartDelayTime = 10;  // seconds between heartbeats
    std::string IP;              // empty until set
    int Port = 0;
    bool _lockPopWin = false;
    bool _heartCheckSwitch = false;
    float _checkTime = 1;  // seconds between checks
    int64_t _heartSendTicks = 0;
    bool _connectting = false;
    int _checkOutTimeDelta;
    std::shared_ptr<DateTime> _checkOutTimeDT;
    NetworkReachability curNetStatus = NetworkReachability::NotReachable;
    NetworkReachability preNetStatus = NetworkReachability::NotReachable;
    bool _notReachable = false;
    float _notReachableTimeout = 3;  // seconds
    float _curNRTime = 0;            // seconds

protected:
    explicit ConnectionSupervisor(int checkOutTimeDelta) : _checkOutTimeDelta(checkOutTimeDelta) {}
};

}  // namespace cs

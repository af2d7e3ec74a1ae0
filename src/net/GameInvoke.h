#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Device.h"

namespace cs {

class DateTime;

// The lobby connection's supervisor: the settings and running state of its
// heartbeat, connection check, reachability watch and pop-up lock. The
// supervising itself (heartbeats, time-outs, reconnecting through
// DataCenter.lobbyGS) is done by the downloaded scripts, which talk to the
// login screen over the bus in the event "GameInvokeArea".
class GameInvoke : public Component {
    CS_OBJECT(GameInvoke)

    static constexpr const char* ClazzName = "GameInvoke";
    static constexpr const char* Heart = "GameInvokeHeart";

    int _www = 0;
    float _heartDelayTime = 10;  // seconds between heartbeats
    std::string IP;              // empty until set
    int Port = 0;
    bool _lockPopWin = false;
    bool _heartCheckSwitch = false;
    float _checkTime = 1;  // seconds between checks
    int64_t _heartSendTicks = 0;
    bool _connectting = false;
    int _checkOutTimeDelta = 5;
    std::shared_ptr<DateTime> _checkOutTimeDT;
    NetworkReachability curNetStatus = NetworkReachability::NotReachable;
    NetworkReachability preNetStatus = NetworkReachability::NotReachable;
    bool _notReachable = false;
    float _notReachableTimeout = 3;  // seconds
    float _curNRTime = 0;            // seconds
};

}  // namespace cs

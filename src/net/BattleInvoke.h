#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Device.h"
#include "engine/Value.h"

namespace cs {

class DateTime;

// The battle connection's supervisor: the settings and running state of its
// heartbeat, connection check, reachability watch and pop-up lock, and the
// paced list of received packets. The supervising itself (heartbeats,
// time-outs, reconnecting through DataCenter.battleGS, working through the
// packet list) is done by the downloaded scripts.
class BattleInvoke : public Component {
    CS_OBJECT(BattleInvoke)

    static constexpr const char* ClazzName = "BattleInvoke";
    static constexpr const char* Heart = "BattleInvokeHeart";

    float _heartDelayTime = 10;  // seconds between heartbeats
    std::string IP;              // empty until set
    int Port = 0;
    bool _lockPopWin = false;
    bool _heartCheckSwitch = false;
    float _checkTime = 1;  // seconds between checks
    int64_t _heartSendTicks = 0;
    bool _connected = false;
    bool _connectting = false;
    int _checkOutTimeDelta = 15;
    std::shared_ptr<DateTime> _checkOutTimeDT;
    NetworkReachability curNetStatus = NetworkReachability::NotReachable;
    NetworkReachability preNetStatus = NetworkReachability::NotReachable;
    bool _notReachable = false;
    float _notReachableTimeout = 3;  // seconds
    float _curNRTime = 0;            // seconds
    // Received PacketObjects; absent until the scripts make it.
    ListPtr _poList;
    bool _poListIsLoop = true;
    float _poNextTime = 0.05f;  // seconds to the next packet of the list
};

}  // namespace cs

#pragma once

#include "engine/Value.h"
#include "net/ConnectionSupervisor.h"

namespace cs {

// The battle connection's supervisor, with the paced list of received
// packets. Its scripts reconnect through DataCenter.battleGS and work
// through the packet list.
class BattleInvoke final : public ConnectionSupervisor {
    CS_OBJECT(BattleInvoke)

    static constexpr const char* ClazzName = "BattleInvoke";
    static constexpr const char* Heart = "BattleInvokeHeart";

    BattleInvoke() : ConnectionSupervisor(15) {}

    bool _connected = false;
    // Received PacketObjects; absent until the scripts make it.
    ListPtr _poList;
    bool _poListIsLoop = true;
    float _poNextTime = 0.05f;  // seconds to the next packet of the list
};

}  // namespace cs

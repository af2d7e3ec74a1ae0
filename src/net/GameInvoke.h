#pragma once

#include "net/ConnectionSupervisor.h"

namespace cs {

// The lobby connection's supervisor. Its scripts reconnect through
// DataCenter.lobbyGS and talk to the login screen over the bus in the
// event "GameInvokeArea".
class GameInvoke final : public ConnectionSupervisor {
    CS_OBJECT(GameInvoke)

    static constexpr const char* ClazzName = "GameInvoke";
    static constexpr const char* Heart = "GameInvokeHeart";

    GameInvoke() : ConnectionSupervisor(5) {}

    int _www = 0;
};

}  // namespace cs

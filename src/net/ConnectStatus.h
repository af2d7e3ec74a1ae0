#pragma once

#include <cstdint>

namespace cs {

// The connection events a GameSocket reports to its result function.
enum class ConnectStatus : int32_t {
    Connected = 0,
    ConnectFail = 1,
    SilentReconnected = 2,
    SilentReconnectFailRetry = 3,
    SilentReconnectFailFinal = 4,
    ConnectBreak = 5,
    SocketIsNull = 6,
    // Defined for callers; the socket never reports these.
    ParsePacketFail = 7,
    UnknownSocketNull = 100,
};

}  // namespace cs

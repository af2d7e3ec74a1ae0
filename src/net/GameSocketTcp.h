#pragma once

#include <string>

#include "engine/Object.h"

namespace cs {

// What GameSocket.GetSocket gives: the current TCP socket as it was when
// asked (the socket itself stays with the GameSocket, which alone may use it
// across threads).
class GameSocketTcp : public Object {
    CS_OBJECT(GameSocketTcp)

    // "InterNetwork" (IPv4) or "InterNetworkV6".
    std::string AddressFamily;
    // The connect completed and the connection has not been seen to end.
    bool Connected = false;
    // "address:port" once the address is chosen, else empty.
    std::string RemoteEndPoint;
    int SendBufferSize = 0;
    int ReceiveBufferSize = 0;
};

}  // namespace cs

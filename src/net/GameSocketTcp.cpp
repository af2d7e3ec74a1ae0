#include "net/GameSocketTcp.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(GameSocketTcp, "GameSocketTcp", "The TCP socket of a GameSocket as it was when asked") {
    t.Base<Object>();
    t.Field("AddressFamily", &GameSocketTcp::AddressFamily);
    t.Field("Connected", &GameSocketTcp::Connected);
    t.Field("RemoteEndPoint", &GameSocketTcp::RemoteEndPoint);
    t.Field("SendBufferSize", &GameSocketTcp::SendBufferSize);
    t.Field("ReceiveBufferSize", &GameSocketTcp::ReceiveBufferSize);
}

}  // namespace cs

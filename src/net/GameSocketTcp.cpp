/*
 * Publishes the socket snapshot to reflection by binding its data members directly, on top of
 * Object's registration, so a read gives the value stored in the snapshot and does not follow
 * later changes of the live connection.
 */
#include "net/GameSocketTcp.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(GameSocketTcp, "GameSocketTcp", "The TCP socket of a GameSocket as it was when asked") {
    t.Base<Object>();
    t.Field("AddressFamily", &GameSocketTcp::AddressFamily)
        .Doc("\"InterNetwork\" (IPv4) or \"InterNetworkV6\"");
    t.Field("Connected", &GameSocketTcp::Connected)
        .Doc("The connect completed and the connection has not been seen to end");
    t.Field("RemoteEndPoint", &GameSocketTcp::RemoteEndPoint)
        .Doc("\"address:port\" once the address is chosen, else empty");
    t.Field("SendBufferSize", &GameSocketTcp::SendBufferSize);
    t.Field("ReceiveBufferSize", &GameSocketTcp::ReceiveBufferSize);
}

}  // namespace cs

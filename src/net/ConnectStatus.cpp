/*
 * Publishes the connection events to scripts as named integers, so that a script's result function
 * can compare the status it receives with a name. Nothing here runs per connection; the table is
 * only data for the reflection layer.
 */
#include "net/ConnectStatus.h"

#include "engine/Reflect.h"

namespace cs {

namespace {

// What scripts see of the enumeration: a class of read-only int constants.
class ConnectStatusType {
    CS_STATIC_CLASS(ConnectStatusType)
};

}  // namespace

CS_REFLECT(ConnectStatusType, "ConnectStatus",
           "What happened to a game-server connection, as its result callback reports") {
    using enum ConnectStatus;
    // Each name is a string separate from its enumerator, so renaming one in C++ leaves scripts
    // working. Values are not contiguous: ParsePacketFail is 7 and UnknownSocketNull is 100.
    t.EnumConstants<ConnectStatus>({{"Connected", Connected},
                                    {"ConnectFail", ConnectFail},
                                    {"SilentReconnected", SilentReconnected},
                                    {"SilentReconnectFailRetry", SilentReconnectFailRetry},
                                    {"SilentReconnectFailFinal", SilentReconnectFailFinal},
                                    {"ConnectBreak", ConnectBreak},
                                    {"SocketIsNull", SocketIsNull},
                                    {"ParsePacketFail", ParsePacketFail},
                                    {"UnknownSocketNull", UnknownSocketNull}});
}

}  // namespace cs

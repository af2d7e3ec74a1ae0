#include "net/ConnectStatus.h"

#include <initializer_list>
#include <utility>

#include "engine/Reflect.h"

namespace cs {

namespace {

// What scripts see of the enumeration: a class of read-only int constants.
class ConnectStatusType {
    CS_STATIC_CLASS(ConnectStatusType)
};

}  // namespace

CS_REFLECT(ConnectStatusType, "ConnectStatus") {
    using enum ConnectStatus;
    const std::initializer_list<std::pair<const char*, ConnectStatus>> members = {
        {"Connected", Connected},
        {"ConnectFail", ConnectFail},
        {"SilentReconnected", SilentReconnected},
        {"SilentReconnectFailRetry", SilentReconnectFailRetry},
        {"SilentReconnectFailFinal", SilentReconnectFailFinal},
        {"ConnectBreak", ConnectBreak},
        {"SocketIsNull", SocketIsNull},
        {"ParsePacketFail", ParsePacketFail},
        {"UnknownSocketNull", UnknownSocketNull}};
    for (const auto& [name, value] : members)
        t.StaticProperty(name, [value] { return static_cast<int>(value); });
}

}  // namespace cs

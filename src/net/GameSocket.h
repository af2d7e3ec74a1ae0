#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/Object.h"
#include "engine/Value.h"
#include "net/ConnectStatus.h"
#include "net/PacketObject.h"

namespace cs {

class GameSocketCore;
class GameSocketTcp;
class TimerTool;

// The client end of one TCP connection to the game server: resolves the
// address, connects, keeps one receive outstanding, cuts the stream into
// frames and decodes them, sends frames, and reconnects silently on a retry
// timer. Every operation is safe from any thread. Connection events go to the
// result function and packets to the receive function ON THE WORKER THREADS
// (SocketIsNull on the caller's thread); a caller that touches scene objects
// or the bus hands the work to the main thread itself. Diagnostic lines go
// only to the log function, when one is set.
//
// Held by shared pointer. Dropping the last reference shuts the connection
// down; once the destructor returns none of the caller's functions runs
// again (it waits for one running on another thread).
class GameSocket : public Object {
    CS_OBJECT(GameSocket)

    using ConnectResult = std::function<void(ConnectStatus status, const Value& error)>;
    using ReceviedCallback = std::function<void(std::shared_ptr<PacketObject> packet)>;
    using DebugLogAction = std::function<void(const Value& line)>;

    // The shared instance, made on first use and kept for the whole process.
    static const std::shared_ptr<GameSocket>& Ins();
    // A new independent instance.
    static std::shared_ptr<GameSocket> New();
    ~GameSocket() override;

    // Ignored while a connection is being attempted or is up. Otherwise
    // stores the address, port and functions, sets the connect lock and
    // connects if autoConnect.
    void Initialize(std::string aIP, int aPort, ConnectResult resultFunc, ReceviedCallback rcvFunc,
                    bool autoConnect);
    // As above, also storing the log function; while locked it writes
    // "有其他Socket正在尝试连接, 本次连接将会被忽略" through debugLogAct instead.
    void Initialize(std::string aIP, int aPort, ConnectResult resultFunc, ReceviedCallback rcvFunc,
                    DebugLogAction debugLogAct, bool autoConnect);
    // Does nothing without an address or while a socket is assigned.
    void ConnectServer();
    void SendSocket(int16_t mainCommand, int16_t subCommand, std::span<const uint8_t> msg);
    // Drops the current socket and connects again, retrying every 2 s up to
    // 10 times while attempts do not complete.
    void SilentReconnectServer();
    // False (and nothing changes) before the first silent reconnect made the timer.
    bool ResetSilentReconnectTimer(int delay, int period, bool autoStart);
    bool IsConnected() const;
    // The current socket as it is now, or null.
    std::shared_ptr<GameSocketTcp> GetSocket() const;
    void SocketShutdownMethod();

protected:
    GameSocket();

private:
    std::shared_ptr<GameSocketCore> _core;
};

}  // namespace cs

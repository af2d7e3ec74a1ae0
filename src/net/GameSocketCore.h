#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/Value.h"
#include "net/ConnectStatus.h"
#include "net/NetWorkers.h"
#include "net/PacketObject.h"

namespace cs {

class GameSocketTcp;
class TimerTool;

// The state of one GameSocket, shared by the socket and every pending
// operation: the user-facing object can go while completions are still
// queued. Public operations are safe from any thread; completions and the
// retry timer's work run on the worker threads, one at a time (a strand).
// State changes happen under one lock; the caller's functions are always
// called without it, so they may call back into the socket.
class GameSocketCore : public std::enable_shared_from_this<GameSocketCore> {
public:
    using ConnectResult = std::function<void(ConnectStatus status, const Value& error)>;
    using ReceviedCallback = std::function<void(std::shared_ptr<PacketObject> packet)>;
    using DebugLogAction = std::function<void(const Value& line)>;

    GameSocketCore();

    // Ignored (false) while a connection is being attempted or is up.
    // Otherwise stores the address, port and functions (and the log function
    // when one is passed) and sets the connect lock.
    bool Initialize(std::string ip, int port, ConnectResult resultFunc, ReceviedCallback rcvFunc,
                    const DebugLogAction* debugLogAct);
    void ConnectServer();
    void SendSocket(int16_t mainCommand, int16_t subCommand, std::span<const uint8_t> msg);
    void SilentReconnectServer() { SilentReconnect(false); }
    bool ResetSilentReconnectTimer(int delay, int period, bool autoStart);
    void SocketShutdownMethod();
    // Drops the connection and the caller's functions and waits until none of
    // them is running on another thread; nothing is reported afterwards.
    void Close();
    // Writes one diagnostic line through `log` (the stored log function when
    // absent), if there is one.
    void WriteLine(const std::string& line, const DebugLogAction* log = nullptr);

    bool IsConnected() const;
    bool IsConnectLock() const;
    std::shared_ptr<GameSocketTcp> GetSocket() const;
    std::shared_ptr<TimerTool> Timer() const;
    std::string ConnectIP() const;
    void SetConnectIP(std::string ip);
    int ConnectPort() const;
    void SetConnectPort(int port);
    Value UntreatedBuffer() const;
    ConnectResult GetConnectResult() const;
    void SetConnectResult(ConnectResult fn);
    ReceviedCallback GetReceviedCallback() const;
    void SetReceviedCallback(ReceviedCallback fn);
    DebugLogAction GetDebugLogAction() const;
    void SetDebugLogAction(DebugLogAction fn);

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;
    // What a completion finds: its connection still current; dropped by a
    // shutdown with nothing newer made since (it reports its failure);
    // superseded, abandoned or closed (it ends quietly).
    enum class Fate { Current, Dropped, Stale };
    // Lines and reports made under the lock, delivered in order after it.
    struct Note {
        std::string line;
        bool isReport = false;
        ConnectStatus status = ConnectStatus::Connected;
        Value error;
    };
    struct Notes {
        std::vector<Note> items;
        void Line(std::string line) {
            items.push_back(Note{std::move(line), false, ConnectStatus::Connected, {}});
        }
        void Report(ConnectStatus status, Value error = {}) {
            items.push_back(Note{{}, true, status, std::move(error)});
        }
    };

    // Callers hold _mutex.
    Fate FateOf(const Connection& conn) const;
    ConnectionPtr NewConnection(bool silent, bool v6, Notes& notes);
    void ShutdownLocked(Notes& notes);
    void ResolveOrParse(const ConnectionPtr& conn, const std::string& address);
    void StartConnect(const ConnectionPtr& conn, const asio::ip::address& address, Notes& notes);
    void StartReceive(const ConnectionPtr& conn);
    void StartWrite(const ConnectionPtr& conn);
    void FailLocked(bool silent, bool current, const std::error_code& error, Notes& notes);

    void SilentReconnect(bool fromRetry);
    void OnAddress(const ConnectionPtr& conn, std::error_code error,
                   const std::vector<asio::ip::address>& addresses, bool resolved);
    void OnConnected(const ConnectionPtr& conn, std::error_code error);
    void OnReceived(const ConnectionPtr& conn, const std::error_code& error, size_t bytes);
    void OnSent(const ConnectionPtr& conn, const std::error_code& error, size_t bytes);
    void OnRetryTimer();
    void Deliver(const Notes& notes);
    // Runs a caller's function under the gate; its exceptions end there.
    template <class F>
    void Guarded(F&& fn);
    // As Guarded, for a caller already inside the gate.
    template <class F>
    static void Contained(F&& fn);

    mutable std::mutex _mutex;
    asio::strand<asio::io_context::executor_type> _strand;
    CallGate _gate;
    bool _closed = false;
    std::shared_ptr<const ConnectResult> _connectResult;
    std::shared_ptr<const ReceviedCallback> _receviedCallback;
    std::shared_ptr<const DebugLogAction> _debugLogAction;
    std::shared_ptr<TimerTool> _lt;
    ConnectionPtr _socket;
    // Serial of the newest connection made.
    uint64_t _serial = 0;
    bool connectedGS = false;
    bool _isConnectLock = false;
    // A silent-reconnect attempt is under way and the retry timer may act on it.
    bool _silentPending = false;
    std::string _connectIP;
    int _connectPort = 0;
    Bytes _untreatedBuffer;
};

}  // namespace cs

/*
 * Gives C++ callers and scripts one connection object whose work is all done by a GameSocketCore.
 * Initialize stores the settings and takes the connect lock, ConnectServer starts the attempt, and
 * the outcome arrives later through the result function. The core is a separate shared object
 * because pending network handlers keep it alive, possibly longer than the GameSocket itself.
 */
#include "net/GameSocket.h"

#include "engine/Reflect.h"
#include "net/GameSocketCore.h"
#include "net/GameSocketTcp.h"
#include "net/TimerTool.h"

namespace cs {

GameSocket::GameSocket() : _core(std::make_shared<GameSocketCore>()) {}

GameSocket::~GameSocket() {
    // Releasing _core is not enough, since outstanding handlers hold references to it. Close marks
    // it closed, closes the socket and drops the stored functions, so late completions find
    // themselves stale and return.
    _core->Close();
}

// Never destroyed: the worker threads it runs on stop when the process exits.
const std::shared_ptr<GameSocket>& GameSocket::Ins() {
    // Initialization of a local static is thread-safe, so simultaneous first calls still get one
    // instance.
    static const auto* held = new std::shared_ptr<GameSocket>(New());
    return *held;
}

std::shared_ptr<GameSocket> GameSocket::New() {
    // The constructor is protected, so std::make_shared cannot call it.
    return std::shared_ptr<GameSocket>(new GameSocket());
}

void GameSocket::Initialize(std::string aIP, int aPort, ConnectResult resultFunc, ReceviedCallback rcvFunc,
                            bool autoConnect) {
    // The null log argument keeps a log function stored earlier. A refused call must not go on to
    // connect, so autoConnect counts only after acceptance. With autoConnect false the lock stays
    // taken, and further Initialize calls are refused until an attempt fails, the connection
    // breaks or it is shut down.
    if (_core->Initialize(std::move(aIP), aPort, std::move(resultFunc), std::move(rcvFunc), nullptr) &&
        autoConnect)
        _core->ConnectServer();
}

void GameSocket::Initialize(std::string aIP, int aPort, ConnectResult resultFunc, ReceviedCallback rcvFunc,
                            DebugLogAction debugLogAct, bool autoConnect) {
    // The core copies the function through this pointer, so debugLogAct is still usable below.
    if (!_core->Initialize(std::move(aIP), aPort, std::move(resultFunc), std::move(rcvFunc), &debugLogAct)) {
        // Passing the function explicitly sends the line to the refused caller, not to the log
        // function of the connection in progress.
        _core->WriteLine("有其他Socket正在尝试连接, 本次连接将会被忽略", &debugLogAct);
        return;
    }
    if (autoConnect) _core->ConnectServer();
}

void GameSocket::ConnectServer() {
    _core->ConnectServer();
}

void GameSocket::SendSocket(int16_t mainCommand, int16_t subCommand, std::span<const uint8_t> msg) {
    // Returns once the frame is queued, not when it is written. Before the connect completes the
    // frame is dropped with only a log line, whereas having no socket reports SocketIsNull.
    _core->SendSocket(mainCommand, subCommand, msg);
}

void GameSocket::SilentReconnectServer() {
    // The timer covers attempts that hang; one that fails outright stops it and reports
    // SilentReconnectFailRetry. Each firing adds 1 to the retry count: 10 still reconnects, 11
    // exceeds the limit and reports SilentReconnectFailFinal.
    _core->SilentReconnectServer();
}

bool GameSocket::ResetSilentReconnectTimer(int delay, int period, bool autoStart) {
    return _core->ResetSilentReconnectTimer(delay, period, autoStart);
}

bool GameSocket::IsConnected() const {
    return _core->IsConnected();
}

std::shared_ptr<GameSocketTcp> GameSocket::GetSocket() const {
    // Builds a new description on each call, so one obtained earlier does not follow later
    // changes.
    return _core->GetSocket();
}

void GameSocket::SocketShutdownMethod() {
    // Unlike Close, this keeps the address and functions, so ConnectServer can be called again. It
    // releases the connect lock even when there is no socket.
    _core->SocketShutdownMethod();
}

// The receive array (_rcvBuffer) is not offered: the socket writes into it
// on a worker thread while a read is outstanding.
CS_REFLECT(GameSocket, "GameSocket",
           "One TCP connection to the game server: connect, send and receive frames, reconnect") {
    t.Base<Object>();
    t.StaticProperty("Ins", [] {
         return Ins();
     }).Doc("The shared connection, made on first use and kept for the whole process");
    t.StaticMethod("New", [] { return New(); }).Doc("A new independent connection (not connected)");
    // Lambdas choose between the two overloads, which a plain member pointer would leave
    // ambiguous.
    t.Method("Initialize",
             [](GameSocket& s, std::string aIP, int aPort, ConnectResult resultFunc, ReceviedCallback rcvFunc,
                bool autoConnect) {
                 s.Initialize(std::move(aIP), aPort, std::move(resultFunc), std::move(rcvFunc), autoConnect);
             })
        .Doc(
            "Stores the address, port and callbacks and connects when autoConnect; ignored while a "
            "connection is being attempted or up. onResult(status, error) gets a ConnectStatus, "
            "onPacket(packet) each received frame",
            {"ip", "port", "onResult", "onPacket", "autoConnect"});
    t.Method("Initialize",
             [](GameSocket& s, std::string aIP, int aPort, ConnectResult resultFunc, ReceviedCallback rcvFunc,
                DebugLogAction debugLogAct, bool autoConnect) {
                 s.Initialize(std::move(aIP), aPort, std::move(resultFunc), std::move(rcvFunc),
                              std::move(debugLogAct), autoConnect);
             })
        .Doc("The same, with a function for the connection's log lines",
             {"ip", "port", "onResult", "onPacket", "onLog", "autoConnect"});
    t.Method("ConnectServer", &GameSocket::ConnectServer)
        .Doc("Does nothing without an address or while a socket is assigned");
    // msg owns the bytes for the length of the call, which suffices because the core packs them
    // into its own frame before returning.
    t.Method("SendSocket", [](GameSocket& s, int16_t mainCommand, int16_t subCommand,
                              Bytes msg) { s.SendSocket(mainCommand, subCommand, msg); })
        .Doc("Sends one frame: its main and sub command and the message bytes",
             {"mainCommand", "subCommand", "message"});
    t.Method("SilentReconnectServer", &GameSocket::SilentReconnectServer)
        .Doc(
            "Drops the current socket and connects again, retrying every 2 s up to 10 times while attempts "
            "do not complete");
    t.Method("ResetSilentReconnectTimer", &GameSocket::ResetSilentReconnectTimer)
        .Doc("False (and nothing changes) before the first silent reconnect made the timer");
    t.Method("IsConnected", &GameSocket::IsConnected).Doc("Whether the connection is up");
    t.Method("GetSocket", &GameSocket::GetSocket).Doc("The current socket as it is now, or nil");
    t.Method("SocketShutdownMethod", &GameSocket::SocketShutdownMethod).Doc("Closes the connection");

    t.Property("_socket", [](const GameSocket& s) { return s._core->GetSocket(); }).Doc("The current socket, or nil");
    t.Property("_lt", [](const GameSocket& s) { return s._core->Timer(); }).Doc("The silent reconnect timer, or nil");
    t.Property("connectedGS", [](const GameSocket& s) { return s._core->IsConnected(); }).Doc("Whether the connection is up");
    t.Property("_isConnectLock", [](const GameSocket& s) { return s._core->IsConnectLock(); }).Doc("Whether a connection is being attempted");
    t.Property("_untreatedBuffer", [](const GameSocket& s) { return s._core->UntreatedBuffer(); }).Doc("Received bytes not yet cut into frames");
    // A new address leaves an established connection alone and is used by the next connect.
    t.Property(
        "_connectIP", [](const GameSocket& s) { return s._core->ConnectIP(); },
        [](GameSocket& s, std::string ip) { s._core->SetConnectIP(std::move(ip)); }).Doc("The server address");
    // The range is checked when connecting, not here: 70000 is stored, then fails that attempt as
    // an invalid argument.
    t.Property(
        "_connectPort", [](const GameSocket& s) { return s._core->ConnectPort(); },
        [](GameSocket& s, int port) { s._core->SetConnectPort(port); }).Doc("The server port");
    t.Property(
        "_connectResult", [](const GameSocket& s) { return s._core->GetConnectResult(); },
        [](GameSocket& s, ConnectResult fn) { s._core->SetConnectResult(std::move(fn)); }).Doc("The function that gets connection events");
    // The core picks up this function once per read, so a replacement takes effect with the next
    // read, not between frames of the current one.
    t.Property(
        "_receviedCallback", [](const GameSocket& s) { return s._core->GetReceviedCallback(); },
        [](GameSocket& s, ReceviedCallback fn) { s._core->SetReceviedCallback(std::move(fn)); }).Doc("The function that gets each received packet");
    t.Property(
        "_debugLogAction", [](const GameSocket& s) { return s._core->GetDebugLogAction(); },
        [](GameSocket& s, DebugLogAction fn) { s._core->SetDebugLogAction(std::move(fn)); }).Doc("The function that gets the connection's log lines");
}

}  // namespace cs

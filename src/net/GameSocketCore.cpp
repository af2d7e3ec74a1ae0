#include "net/GameSocketCore.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "engine/Log.h"
#include "net/GameSocketTcp.h"
#include "net/PacketOperate.h"
#include "net/TimerTool.h"

namespace cs {

namespace {

using asio::ip::tcp;

constexpr int kSocketBufferSize = 1000000;
constexpr int kRetryDelayMs = 2000;
constexpr int kRetryTimes = 10;
// Used for the receive array when the socket reports no send-buffer size.
constexpr int kFallbackReceiveSize = 64 * 1024;

bool Supports(const tcp& protocol) {
    tcp::socket probe(NetWorkers::Context());
    std::error_code error;
    probe.open(protocol, error);
    return !error;
}

bool SupportsIPv4() {
    static const bool supported = Supports(tcp::v4());
    return supported;
}

bool SupportsIPv6() {
    static const bool supported = Supports(tcp::v6());
    return supported;
}

bool HasLetter(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Removes every occurrence of `what`, in one left-to-right pass.
std::string RemoveAll(const std::string& text, std::string_view what) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size())
        out.append(text, from, at - from);
    out.append(text, from);
    return out;
}

const char* FamilyName(const asio::ip::address& address) {
    return address.is_v4() ? "InterNetwork" : "InterNetworkV6";
}

// The error object handed to the result function.
Value ErrorValue(const std::error_code& error) {
    return Value::MakeMap({{"Message", Value(error.message())}, {"ErrorCode", Value(error.value())}});
}

// The frames the receive handler does not write a line for.
bool IsQuietCommand(int main, int sub) {
    return (main == 10 && sub == 5) || (main == 101 && (sub == 87 || sub == 101 || sub == 102 || sub == 120));
}

}  // namespace

struct GameSocketCore::Connection {
    Connection(asio::io_context& io, bool silentAttempt, uint64_t serialNumber)
        : socket(io), resolver(io), silent(silentAttempt), serial(serialNumber) {}

    tcp::socket socket;
    tcp::resolver resolver;
    const bool silent;
    const uint64_t serial;
    bool v6 = false;
    // The connect completed.
    bool connected = false;
    // Given up after the retries ran out: its completions end quietly.
    bool abandoned = false;
    std::string remote;
    // The receive array (_rcvBuffer), made when the connect completes; each
    // read's bytes are copied out of it before the next read begins.
    std::unique_ptr<uint8_t[]> buffer;
    size_t bufferSize = 0;
    // Frames waiting for the write in progress; the frames it is writing and
    // how far it got.
    std::deque<std::shared_ptr<const Bytes>> queued;
    std::vector<std::shared_ptr<const Bytes>> writing;
    size_t writeIndex = 0;
    size_t writeOffset = 0;
};

GameSocketCore::GameSocketCore() : _strand(asio::make_strand(NetWorkers::Context())) {}

template <class F>
void GameSocketCore::Contained(F&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Log::Error(fmt::format("GameSocket callback error: {}", e.what()));
    } catch (...) {
        Log::Error("GameSocket callback error");
    }
}

template <class F>
void GameSocketCore::Guarded(F&& fn) {
    _gate.Run([&] { Contained(fn); });
}

void GameSocketCore::Deliver(const Notes& notes) {
    if (notes.items.empty()) return;
    std::shared_ptr<const DebugLogAction> log;
    std::shared_ptr<const ConnectResult> result;
    {
        std::lock_guard lock(_mutex);
        if (_closed) return;
        log = _debugLogAction;
        result = _connectResult;
    }
    for (const Note& note : notes.items) {
        if (!note.isReport) {
            if (log && *log) Guarded([&] { (*log)(Value(note.line)); });
        } else if (result && *result) {
            Guarded([&] { (*result)(note.status, note.error); });
        }
    }
}

void GameSocketCore::WriteLine(const std::string& line, const DebugLogAction* log) {
    if (log) {
        if (*log) Guarded([&] { (*log)(Value(line)); });
        return;
    }
    Notes notes;
    notes.Line(line);
    Deliver(notes);
}

GameSocketCore::Fate GameSocketCore::FateOf(const Connection& conn) const {
    if (_closed || conn.abandoned) return Fate::Stale;
    if (_socket.get() == &conn) return Fate::Current;
    if (!_socket && conn.serial == _serial) return Fate::Dropped;
    return Fate::Stale;
}

bool GameSocketCore::Initialize(std::string ip, int port, ConnectResult resultFunc, ReceviedCallback rcvFunc,
                                const DebugLogAction* debugLogAct) {
    std::shared_ptr<const ConnectResult> oldResult;
    std::shared_ptr<const ReceviedCallback> oldReceive;
    std::shared_ptr<const DebugLogAction> oldLog;
    std::lock_guard lock(_mutex);
    if (_isConnectLock || _closed) return false;
    _connectIP = std::move(ip);
    _connectPort = port;
    oldResult = std::exchange(_connectResult, std::make_shared<const ConnectResult>(std::move(resultFunc)));
    oldReceive =
        std::exchange(_receviedCallback, std::make_shared<const ReceviedCallback>(std::move(rcvFunc)));
    if (debugLogAct)
        oldLog = std::exchange(_debugLogAction, std::make_shared<const DebugLogAction>(*debugLogAct));
    _isConnectLock = true;
    return true;
}

GameSocketCore::ConnectionPtr GameSocketCore::NewConnection(bool silent, bool v6, Notes& notes) {
    auto conn = std::make_shared<Connection>(NetWorkers::Context(), silent, ++_serial);
    conn->v6 = v6;
    std::error_code error;
    conn->socket.open(v6 ? tcp::v6() : tcp::v4(), error);
    if (!error) return conn;
    FailLocked(silent, true, error, notes);
    return nullptr;
}

void GameSocketCore::ConnectServer() {
    Notes notes;
    {
        std::lock_guard lock(_mutex);
        if (_closed || _connectIP.empty() || _socket) return;
        _connectIP = RemoveAll(RemoveAll(_connectIP, "http://"), "https://");
        bool v6 = _connectIP.find(':') != std::string::npos;
        if (v6 && !SupportsIPv6()) {
            notes.Line("IPv6: " + _connectIP + " not support IPv6!!");
            v6 = false;
        }
        _socket = NewConnection(false, v6, notes);
        if (_socket) ResolveOrParse(_socket, _connectIP);
    }
    Deliver(notes);
}

void GameSocketCore::SilentReconnect(bool fromRetry) {
    Notes notes;
    {
        std::lock_guard lock(_mutex);
        if (_closed) return;
        ShutdownLocked(notes);
        _connectIP = RemoveAll(RemoveAll(_connectIP, "http://"), "https://");
        const bool v6 = _connectIP.find(':') != std::string::npos || !SupportsIPv4();
        _socket = NewConnection(true, v6, notes);
        if (_socket) {
            _silentPending = true;
            ResolveOrParse(_socket, _connectIP);
            if (!_lt) {
                // Holds the socket weakly: the timer belongs to it.
                auto retry = [weak = weak_from_this()](const Value&) {
                    if (auto self = weak.lock()) asio::post(self->_strand, [self] { self->OnRetryTimer(); });
                };
                _lt = std::make_shared<TimerTool>(kRetryDelayMs, -1, Value(), retry, kRetryTimes, true);
            } else if (fromRetry) {
                _lt->Rearm();
            } else {
                _lt->Start();
            }
        }
    }
    Deliver(notes);
}

// Host names are resolved on the resolver's own thread; literals are parsed
// at once. Either way the address is handled on the strand.
void GameSocketCore::ResolveOrParse(const ConnectionPtr& conn, const std::string& address) {
    auto self = shared_from_this();
    if (HasLetter(address)) {
        conn->resolver.async_resolve(
            address, "", tcp::resolver::flags(),
            asio::bind_executor(
                _strand, [self, conn](const std::error_code& error, tcp::resolver::results_type results) {
                    std::vector<asio::ip::address> addresses;
                    for (const auto& entry : results) addresses.push_back(entry.endpoint().address());
                    self->OnAddress(conn, error, addresses, true);
                }));
        return;
    }
    std::error_code error;
    const asio::ip::address parsed = asio::ip::make_address(address, error);
    asio::post(_strand, [self, conn, error, parsed] {
        self->OnAddress(conn, error, error ? std::vector<asio::ip::address>{} : std::vector{parsed}, false);
    });
}

// ConnectServer uses the first IPv4 address of a host name; when there is
// none, the first address of any family. A failed resolution falls back to
// the text as a literal. A silent reconnect uses the first address of any
// family, and a failed resolution ends the attempt like a failed connect.
// Either way an address of the other family gets a socket of that family.
void GameSocketCore::OnAddress(const ConnectionPtr& conn, std::error_code error,
                               const std::vector<asio::ip::address>& addresses, bool resolved) {
    Notes notes;
    {
        std::lock_guard lock(_mutex);
        const Fate fate = FateOf(*conn);
        if (fate == Fate::Stale) return;
        std::optional<asio::ip::address> chosen;
        if (fate == Fate::Dropped) {
            error = asio::error::operation_aborted;
        } else if (!conn->silent && resolved) {
            if (error) {
                notes.Line("GameSocket ConnectServer Error: " + error.message());
                const asio::ip::address literal = asio::ip::make_address(_connectIP, error);
                if (!error) chosen = literal;
            } else {
                for (const asio::ip::address& address : addresses) {
                    notes.Line(fmt::format("IPAddress: {} AddressFamily: {}", address.to_string(),
                                           FamilyName(address)));
                    if (address.is_v4()) {
                        chosen = address;
                        break;
                    }
                }
            }
        }
        if (!error && !chosen) {
            if (addresses.empty()) {
                error = asio::error::host_not_found;
            } else {
                chosen = addresses.front();
            }
        }
        if (error) {
            FailLocked(conn->silent, fate == Fate::Current, error, notes);
        } else {
            StartConnect(conn, *chosen, notes);
        }
    }
    Deliver(notes);
}

void GameSocketCore::StartConnect(const ConnectionPtr& conn, const asio::ip::address& address, Notes& notes) {
    notes.Line((conn->silent ? "Conncect IP: " : "Connect IP: ") + address.to_string());
    std::error_code error;
    if (address.is_v6() != conn->v6) {
        conn->v6 = address.is_v6();
        conn->socket.close(error);
        conn->socket.open(conn->v6 ? tcp::v6() : tcp::v4(), error);
    }
    if (!error && (_connectPort < 0 || _connectPort > std::numeric_limits<uint16_t>::max()))
        error = asio::error::invalid_argument;
    if (error) {
        FailLocked(conn->silent, true, error, notes);
        return;
    }
    if (!conn->silent) {
        conn->socket.set_option(asio::socket_base::send_buffer_size(kSocketBufferSize), error);
        conn->socket.set_option(asio::socket_base::receive_buffer_size(kSocketBufferSize), error);
        asio::socket_base::send_buffer_size sendSize;
        asio::socket_base::receive_buffer_size receiveSize;
        conn->socket.get_option(sendSize, error);
        conn->socket.get_option(receiveSize, error);
        notes.Line(
            fmt::format("SendBufferSize: {} ReceiveBufferSize: {}", sendSize.value(), receiveSize.value()));
    }
    const tcp::endpoint endpoint(address, static_cast<uint16_t>(_connectPort));
    conn->remote = fmt::format("{}:{}", address.to_string(), endpoint.port());
    conn->socket.async_connect(endpoint, asio::bind_executor(_strand, [self = shared_from_this(),
                                                                       conn](const std::error_code& result) {
                                   self->OnConnected(conn, result);
                               }));
}

void GameSocketCore::FailLocked(bool silent, bool current, const std::error_code& error, Notes& notes) {
    if (silent) {
        if (_lt) _lt->Stop();
        _silentPending = false;
    }
    if (current) {
        connectedGS = false;
        _isConnectLock = false;
        _untreatedBuffer.clear();
    }
    notes.Report(silent ? ConnectStatus::SilentReconnectFailRetry : ConnectStatus::ConnectFail,
                 ErrorValue(error));
}

void GameSocketCore::OnConnected(const ConnectionPtr& conn, std::error_code error) {
    Notes notes;
    {
        std::lock_guard lock(_mutex);
        const Fate fate = FateOf(*conn);
        if (fate == Fate::Stale) return;
        if (fate == Fate::Dropped) error = asio::error::operation_aborted;
        if (error) {
            FailLocked(conn->silent, fate == Fate::Current, error, notes);
        } else {
            conn->connected = true;
            // Frames are small requests and answers: each goes out at once
            // instead of waiting for the peer's acknowledgement (Nagle).
            std::error_code ignored;
            conn->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            asio::socket_base::send_buffer_size sendSize;
            conn->socket.get_option(sendSize, error);
            conn->bufferSize =
                sendSize.value() > 0 ? static_cast<size_t>(sendSize.value()) : kFallbackReceiveSize;
            conn->buffer = std::make_unique_for_overwrite<uint8_t[]>(conn->bufferSize);
            StartReceive(conn);
            connectedGS = true;
            if (conn->silent) {
                if (_lt) _lt->Stop();
                _silentPending = false;
            }
            notes.Report(conn->silent ? ConnectStatus::SilentReconnected : ConnectStatus::Connected);
        }
    }
    Deliver(notes);
}

void GameSocketCore::StartReceive(const ConnectionPtr& conn) {
    conn->socket.async_read_some(
        asio::buffer(conn->buffer.get(), conn->bufferSize),
        asio::bind_executor(_strand,
                            [self = shared_from_this(), conn](const std::error_code& error, size_t bytes) {
                                self->OnReceived(conn, error, bytes);
                            }));
}

// A read that ends the stream (0 bytes, an error) or finds its socket
// dropped reports ConnectBreak and receiving stops. Otherwise the bytes are
// cut into frames and each is decoded and handed over in order. A malformed
// frame length drops the pending bytes (nothing says where the next frame
// starts). A frame whose content fails to decode still has a valid length,
// so only that frame is skipped (the decoder logs it) and the frames after
// it are delivered. A receive function that throws loses the rest of this
// read's frames; the incomplete tail stays, since the framing is intact.
void GameSocketCore::OnReceived(const ConnectionPtr& conn, const std::error_code& error, size_t bytes) {
    std::shared_ptr<const ReceviedCallback> receive;
    std::shared_ptr<const DebugLogAction> log;
    Bytes pending;
    {
        Notes notes;
        std::unique_lock lock(_mutex);
        const Fate fate = FateOf(*conn);
        if (fate == Fate::Stale) return;
        if (fate == Fate::Dropped || error || bytes == 0) {
            if (fate == Fate::Current) {
                connectedGS = false;
                _isConnectLock = false;
                _untreatedBuffer.clear();
            }
            notes.Report(ConnectStatus::ConnectBreak);
            lock.unlock();
            Deliver(notes);
            return;
        }
        receive = _receviedCallback;
        log = _debugLogAction;
        pending = std::move(_untreatedBuffer);
        _untreatedBuffer.clear();
    }

    // Frames are decoded straight from the read buffer: the body is copied
    // once, into the packet handed to the receive function. The whole read
    // passes the gate once (not a lock per frame); each function asks first
    // whether the socket was closed meanwhile. A socket closed before the
    // read is stale, so its bytes need no cutting.
    bool receiving = true;
    const auto deliver = [&](std::span<const uint8_t> content) {
        if (!receiving) return;
        try {
            auto packet = PacketOperate::AnalyticalPacket(content);
            if (!packet.Ok()) return;
            if (log && *log && !IsQuietCommand(packet.value->MainCommand, packet.value->SubCommand)) {
                const std::string line = fmt::format("parse sokcet command: {} sub: {}",
                                                     packet.value->MainCommand, packet.value->SubCommand);
                if (!_gate.IsOpen()) {
                    receiving = false;
                    return;
                }
                Contained([&] { (*log)(Value(line)); });
            }
            if (receive && *receive) {
                if (!_gate.IsOpen()) {
                    receiving = false;
                    return;
                }
                (*receive)(std::move(packet.value));
            }
        } catch (...) {
            // The receive function failed: the rest of this read's frames are lost.
            receiving = false;
        }
    };
    _gate.Run([&] {
        PacketOperate::SplitPacketViews(std::span<const uint8_t>(conn->buffer.get(), bytes), pending, deliver);
    });

    std::lock_guard lock(_mutex);
    if (FateOf(*conn) != Fate::Current) return;
    _untreatedBuffer = std::move(pending);
    StartReceive(conn);
}

void GameSocketCore::SendSocket(int16_t mainCommand, int16_t subCommand, std::span<const uint8_t> msg) {
    ConnectionPtr conn;
    bool hasLog;
    {
        std::lock_guard lock(_mutex);
        if (_closed) return;
        conn = _socket;
        hasLog = _debugLogAction && *_debugLogAction;
    }
    Notes notes;
    if (!conn) {
        notes.Report(ConnectStatus::SocketIsNull);
        Deliver(notes);
        return;
    }
    std::shared_ptr<Bytes> frame;
    std::string failure;
    try {
        frame = std::make_shared<Bytes>(PacketOperate::Packet(mainCommand, subCommand, msg));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (frame && hasLog && !(mainCommand == 10 && subCommand == 5))
        notes.Line(fmt::format("send socket mainCommand: {} subCommand: {} len: {}", mainCommand, subCommand,
                               frame->size()));
    {
        std::lock_guard lock(_mutex);
        const Fate fate = FateOf(*conn);
        // A socket dropped meanwhile, or one whose connect has not completed,
        // cannot begin a send.
        if (frame && fate == Fate::Current && !conn->connected)
            failure = std::error_code(asio::error::not_connected).message();
        else if (frame && fate != Fate::Current)
            failure = std::error_code(asio::error::bad_descriptor).message();
        if (!failure.empty()) {
            notes.Line("SendSocket error: " + failure);
            _untreatedBuffer.clear();
        } else {
            conn->queued.push_back(std::move(frame));
            if (conn->writing.empty()) StartWrite(conn);
        }
    }
    Deliver(notes);
}

// One write at a time per connection, so that frames never interleave; the
// frames queued meanwhile go out together in the next one. Each partial
// write is continued here, under the lock, rather than by a composed write,
// because a shutdown may close the socket from another thread at any time.
void GameSocketCore::StartWrite(const ConnectionPtr& conn) {
    if (conn->writing.empty()) {
        conn->writing.assign(std::make_move_iterator(conn->queued.begin()),
                             std::make_move_iterator(conn->queued.end()));
        conn->queued.clear();
        conn->writeIndex = 0;
        conn->writeOffset = 0;
    }
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(conn->writing.size() - conn->writeIndex);
    for (size_t i = conn->writeIndex; i < conn->writing.size(); ++i)
        buffers.push_back(asio::buffer(*conn->writing[i]) + (i == conn->writeIndex ? conn->writeOffset : 0));
    conn->socket.async_write_some(
        buffers, asio::bind_executor(
                     _strand, [self = shared_from_this(), conn](const std::error_code& error, size_t bytes) {
                         self->OnSent(conn, error, bytes);
                     }));
}

void GameSocketCore::OnSent(const ConnectionPtr& conn, const std::error_code& error, size_t bytes) {
    Notes notes;
    {
        std::lock_guard lock(_mutex);
        if (FateOf(*conn) != Fate::Current) return;
        if (error) {
            conn->writing.clear();
            notes.Line("SendDataCallback Error: " + error.message());
            ShutdownLocked(notes);
        } else {
            for (conn->writeOffset += bytes; conn->writeIndex < conn->writing.size() &&
                                             conn->writeOffset >= conn->writing[conn->writeIndex]->size();
                 ++conn->writeIndex)
                conn->writeOffset -= conn->writing[conn->writeIndex]->size();
            if (conn->writeIndex == conn->writing.size()) conn->writing.clear();
            if (!conn->writing.empty() || !conn->queued.empty()) StartWrite(conn);
        }
    }
    Deliver(notes);
}

void GameSocketCore::SocketShutdownMethod() {
    Notes notes;
    {
        std::lock_guard lock(_mutex);
        if (_closed) return;
        ShutdownLocked(notes);
    }
    Deliver(notes);
}

void GameSocketCore::ShutdownLocked(Notes& notes) {
    connectedGS = false;
    _isConnectLock = false;
    if (!_socket) {
        notes.Line("GameSocket is null, Stop SocketShutdownMethod");
        return;
    }
    notes.Line("GameSocket: Shutdown");
    _untreatedBuffer.clear();
    _silentPending = false;
    std::error_code error;
    _socket->socket.shutdown(tcp::socket::shutdown_both, error);
    std::error_code closeError;
    _socket->resolver.cancel();
    _socket->socket.close(closeError);
    if (!error) error = closeError;
    if (error) notes.Line("Socket Shutdown Method -> Error: " + error.message());
    _socket.reset();
}

// The retry timer fired before the silent attempt completed: try again, or
// give up once the retries are used. Giving up also abandons the attempt
// still pending, so that nothing is reported for it after the final failure.
void GameSocketCore::OnRetryTimer() {
    Notes notes;
    {
        std::lock_guard lock(_mutex);
        if (_closed || !_lt || !_silentPending) return;
        const int retries = _lt->RetryTimes() + 1;
        _lt->SetRetryTimes(retries);
        if (retries > _lt->RetryCount()) {
            _lt->Stop();
            _silentPending = false;
            connectedGS = false;
            _untreatedBuffer.clear();
            if (_socket) {
                std::error_code ignored;
                _socket->abandoned = true;
                _socket->resolver.cancel();
                _socket->socket.close(ignored);
                _socket.reset();
            }
            notes.Report(ConnectStatus::SilentReconnectFailFinal);
        }
    }
    if (notes.items.empty()) {
        SilentReconnect(true);
    } else {
        Deliver(notes);
    }
}

bool GameSocketCore::ResetSilentReconnectTimer(int delay, int period, bool autoStart) {
    std::shared_ptr<TimerTool> timer = Timer();
    if (!timer) return false;
    timer->Reset(delay, period, autoStart);
    return true;
}

void GameSocketCore::Close() {
    std::shared_ptr<TimerTool> timer;
    std::shared_ptr<const ConnectResult> result;
    std::shared_ptr<const ReceviedCallback> receive;
    std::shared_ptr<const DebugLogAction> log;
    {
        std::lock_guard lock(_mutex);
        if (_closed) return;
        _closed = true;
        connectedGS = false;
        _isConnectLock = false;
        if (_socket) {
            std::error_code ignored;
            _socket->resolver.cancel();
            _socket->socket.close(ignored);
            _socket.reset();
        }
        timer = std::move(_lt);
        result = std::move(_connectResult);
        receive = std::move(_receviedCallback);
        log = std::move(_debugLogAction);
    }
    _gate.Close();
}

bool GameSocketCore::IsConnected() const {
    std::lock_guard lock(_mutex);
    return connectedGS;
}

bool GameSocketCore::IsConnectLock() const {
    std::lock_guard lock(_mutex);
    return _isConnectLock;
}

std::shared_ptr<GameSocketTcp> GameSocketCore::GetSocket() const {
    std::lock_guard lock(_mutex);
    if (!_socket) return nullptr;
    auto info = std::make_shared<GameSocketTcp>();
    info->AddressFamily = _socket->v6 ? "InterNetworkV6" : "InterNetwork";
    info->Connected = _socket->connected && connectedGS;
    info->RemoteEndPoint = _socket->remote;
    asio::socket_base::send_buffer_size sendSize;
    asio::socket_base::receive_buffer_size receiveSize;
    std::error_code error;
    _socket->socket.get_option(sendSize, error);
    _socket->socket.get_option(receiveSize, error);
    info->SendBufferSize = sendSize.value();
    info->ReceiveBufferSize = receiveSize.value();
    return info;
}

std::shared_ptr<TimerTool> GameSocketCore::Timer() const {
    std::lock_guard lock(_mutex);
    return _lt;
}

std::string GameSocketCore::ConnectIP() const {
    std::lock_guard lock(_mutex);
    return _connectIP;
}

void GameSocketCore::SetConnectIP(std::string ip) {
    std::lock_guard lock(_mutex);
    _connectIP = std::move(ip);
}

int GameSocketCore::ConnectPort() const {
    std::lock_guard lock(_mutex);
    return _connectPort;
}

void GameSocketCore::SetConnectPort(int port) {
    std::lock_guard lock(_mutex);
    _connectPort = port;
}

Value GameSocketCore::UntreatedBuffer() const {
    std::lock_guard lock(_mutex);
    return _untreatedBuffer.empty() ? Value() : Value(_untreatedBuffer);
}

GameSocketCore::ConnectResult GameSocketCore::GetConnectResult() const {
    std::lock_guard lock(_mutex);
    return _connectResult ? *_connectResult : nullptr;
}

void GameSocketCore::SetConnectResult(ConnectResult fn) {
    auto next = std::make_shared<const ConnectResult>(std::move(fn));
    std::lock_guard lock(_mutex);
    if (!_closed) std::swap(_connectResult, next);
}

GameSocketCore::ReceviedCallback GameSocketCore::GetReceviedCallback() const {
    std::lock_guard lock(_mutex);
    return _receviedCallback ? *_receviedCallback : nullptr;
}

void GameSocketCore::SetReceviedCallback(ReceviedCallback fn) {
    auto next = std::make_shared<const ReceviedCallback>(std::move(fn));
    std::lock_guard lock(_mutex);
    if (!_closed) std::swap(_receviedCallback, next);
}

GameSocketCore::DebugLogAction GameSocketCore::GetDebugLogAction() const {
    std::lock_guard lock(_mutex);
    return _debugLogAction ? *_debugLogAction : nullptr;
}

void GameSocketCore::SetDebugLogAction(DebugLogAction fn) {
    auto next = std::make_shared<const DebugLogAction>(std::move(fn));
    std::lock_guard lock(_mutex);
    if (!_closed) std::swap(_debugLogAction, next);
}

}  // namespace cs

/*
 * Carries one client connection from its first read to its close. Read fills the buffer, OnRead
 * has the codec cut it into frames and passes each to the commands, and Send queues the answers
 * for Write, which sends them one after another. The handlers hold a shared pointer to the
 * session, so it outlives its removal from the server's map until the last handler has run. Errors
 * end in Close, and the _open flag makes whatever runs afterwards a no-op.
 */
#include "devserver/GameSession.h"

#include <exception>
#include <utility>

#include <fmt/core.h>

namespace cs::devserver {

namespace {

std::string PeerAddress(const asio::ip::tcp::socket& socket) {
    asio::error_code error;
    const asio::ip::tcp::endpoint peer = socket.remote_endpoint(error);
    if (error) return "unknown peer";
    asio::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

}  // namespace

GameSession::GameSession(uint64_t id, asio::ip::tcp::socket socket, GameCommands& commands,
                         GameCommands::Logger log, ClosedCallback closed)
    : _id(id),
      _socket(std::move(socket)),
      _commands(commands),
      _log(std::move(log)),
      _closed(std::move(closed)) {
    // Taken while the socket is connected, because the log line in Close still needs it when the
    // peer may be gone.
    _connection.peerAddress = PeerAddress(_socket);
    // Answers go out at once; a client waits on each of them.
    asio::error_code ignored;
    _socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

// Separate from the constructor because Read calls shared_from_this, which needs a shared_ptr that
// already owns the session.
void GameSession::Start() {
    Read();
}

void GameSession::Close(const std::string& why) {
    if (!_open) return;
    _open = false;
    if (!why.empty()) _log(fmt::format("{}: {}; connection closed", _connection.peerAddress, why));
    asio::error_code ignored;
    _socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    _socket.close(ignored);
    // Comes last: the callback drops the server's reference, so the caller must hold one of its
    // own, as the handlers do with `self` and the server with its copy of the map.
    _closed(_id);
}

void GameSession::Read() {
    _socket.async_read_some(asio::buffer(_readBuffer),
                            [self = shared_from_this()](const asio::error_code& error, size_t count) {
                                self->OnRead(error, count);
                            });
}

void GameSession::OnRead(const asio::error_code& error, size_t count) {
    if (!_open) return;
    if (error) {
        // The peer hung up: nothing to report.
        Close(error == asio::error::eof ? "" : error.message());
        return;
    }
    try {
        CodecResult<std::vector<GameFrame>> frames = _codec.Feed(std::span(_readBuffer.data(), count));
        if (!frames.Ok()) return Close(frames.error);
        // TCP keeps no message boundaries, so one read may complete no frame or several.
        for (const GameFrame& frame : frames.value) {
            CodecResult<std::vector<Bytes>> answers = _commands.Answer(frame, _connection);
            if (!answers.Ok())
                return Close(fmt::format("command ({}, {}): {}", frame.command.main, frame.command.sub,
                                         answers.error));
            for (Bytes& answer : answers.value) Send(std::move(answer));
            // Send closes the connection when the queue grows too large; the remaining frames are
            // then dropped and no new read starts.
            if (!_open) return;
        }
    } catch (const std::exception& e) {
        // A fault of one connection's frames must not take the server down.
        return Close(fmt::format("error while answering: {}", e.what()));
    }
    // The next read starts only after this buffer has been used up, so it cannot overwrite bytes
    // still being decoded.
    Read();
}

void GameSession::Send(Bytes frame) {
    if (!_open) return;
    _queuedBytes += frame.size();
    _queue.push_back(std::move(frame));
    // The count includes the frame being written. Exactly 8 MiB (8388608 bytes) is still accepted,
    // one byte more closes.
    if (_queuedBytes > kMaxQueuedBytes) return Close("the client leaves its answers unread");
    // A size of 1 means no write was under way. Otherwise the running write's handler picks this
    // frame up; two writes at once could mix their bytes on the wire.
    if (_queue.size() == 1) Write();
}

void GameSession::Write() {
    // The buffer points into the front element, which must stay in the queue until the handler
    // pops it; appending to a deque does not move it.
    asio::async_write(_socket, asio::buffer(_queue.front()),
                      [self = shared_from_this()](const asio::error_code& error, size_t) {
                          if (!self->_open) return;
                          if (error) return self->Close(error.message());
                          self->_queuedBytes -= self->_queue.front().size();
                          self->_queue.pop_front();
                          if (!self->_queue.empty()) self->Write();
                      });
}

}  // namespace cs::devserver

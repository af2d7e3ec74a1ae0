#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "devserver/GameCommands.h"
#include "devserver/GameFrameCodec.h"

namespace cs::devserver {

// One client connection of the game server: reads and cuts its frames,
// has GameCommands answer them and writes the answers in order. A
// malformed frame, a body that does not parse or a client that leaves more
// than kMaxQueuedBytes of answers unread closes the connection with one log
// line. Runs on the server's thread only.
class GameSession : public std::enable_shared_from_this<GameSession> {
public:
    static constexpr size_t kMaxQueuedBytes = size_t{8} << 20;

    using ClosedCallback = std::function<void(uint64_t id)>;

    GameSession(uint64_t id, asio::ip::tcp::socket socket, GameCommands& commands, GameCommands::Logger log,
                ClosedCallback closed);

    void Start();
    // Closes the connection (logging `why` when not empty); the closed
    // callback runs once, the first time.
    void Close(const std::string& why);

private:
    void Read();
    void OnRead(const asio::error_code& error, size_t count);
    void Send(Bytes frame);
    void Write();

    uint64_t _id;
    asio::ip::tcp::socket _socket;
    GameCommands& _commands;
    GameCommands::Logger _log;
    ClosedCallback _closed;
    GameConnection _connection;
    GameFrameCodec _codec;
    std::array<uint8_t, 64 * 1024> _readBuffer{};
    std::deque<Bytes> _queue;  // the front is being written
    size_t _queuedBytes = 0;
    bool _open = true;
};

}  // namespace cs::devserver

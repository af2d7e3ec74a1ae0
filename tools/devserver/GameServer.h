#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devserver/GameCommands.h"
#include "devserver/GameMessages.h"
#include "devserver/GamePlayers.h"
#include "devserver/GameSession.h"
#include "devserver/GameStats.h"

namespace cs::devserver {

// The game list the server answers unless told otherwise: the sample sub-game.
GameList SampleGames();

struct GameServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: the system picks a free port
    // Its "accounts" are the players of account logins.
    std::filesystem::path sampleData = CARDSALON_DEVSERVER_SAMPLE_DATA;
    GameList games = SampleGames();
    // Receives one line per event (a login, a connection closed for a
    // fault); empty: the lines go to standard error. Called on the server's thread.
    std::function<void(const std::string& line)> log;
};

// The dev server's game server: the sample game protocol
// (docs/game-protocol.md) over TCP, every connection on one io_context that
// runs on a thread of its own. Players live in memory until the server stops.
class GameServer {
public:
    // Loads the accounts of the sample data; nothing, with the reason in
    // *error, when the options or the file are not usable.
    static std::unique_ptr<GameServer> Create(const GameServerOptions& options, std::string* error);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Binds and starts accepting; the port listened on, or nothing (the
    // reason in *error) when the address cannot be bound. Call once.
    std::optional<int> Start(std::string* error);
    // Closes every connection and the listener and waits for the thread; idempotent.
    void Stop();

    int Port() const { return _port; }

    // Test hooks, callable from any thread.
    // Closes every open connection now (the server keeps accepting); how many were open.
    int CloseAllConnections();
    // The well-formed frames received with this command, answered or not.
    int64_t FramesReceived(GameCommand command) const { return _stats.Frames(command); }
    // The fields of the last login request received, whatever its outcome.
    std::optional<LoginRequest> LastLogin() const { return _stats.LastLogin(); }

private:
    GameServer(const GameServerOptions& options, const nlohmann::json& accounts);
    void Accept();
    void Log(const std::string& line) const;

    std::string _host;
    int _requestedPort;
    int _port = 0;
    std::function<void(const std::string&)> _log;
    GameStats _stats;
    GamePlayers _players;
    GameCommands _commands;

    asio::io_context _io;
    asio::ip::tcp::acceptor _acceptor{_io};
    asio::steady_timer _acceptRetry{_io};
    std::map<uint64_t, std::shared_ptr<GameSession>> _sessions;  // the server's thread only
    uint64_t _nextSessionId = 1;
    std::thread _thread;
    // Serialises Start, Stop and the hooks that run on the server's thread.
    std::mutex _control;
    bool _started = false;
    bool _running = false;
};

}  // namespace cs::devserver

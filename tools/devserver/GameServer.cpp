/*
 * Runs the TCP listener and owns the open sessions. Create checks the options and loads the
 * accounts, Start binds and launches the thread, and from then on the accept loop and the sessions
 * run on that thread. Calls from other threads that touch the sessions are posted to the
 * io_context, so the session map needs no lock of its own. The _control mutex keeps Start, Stop
 * and CloseAllConnections from overlapping.
 */
#include "devserver/GameServer.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <utility>

#include <fmt/core.h>

#include "devserver/SampleData.h"

namespace cs::devserver {

using asio::ip::tcp;

GameList SampleGames() {
    GameList list;
    ::cardsalon::game::Game& game = *list.add_games();
    game.set_kid(101);
    game.set_name("斗地主");
    game.set_scene("101_doudizhu");
    return list;
}

std::unique_ptr<GameServer> GameServer::Create(const GameServerOptions& options, std::string* error) {
    // Port 0 passes, since it asks the system for a free port; 65536 is refused.
    if (options.port < 0 || options.port > 65535) {
        if (error) *error = fmt::format("bad game port {}", options.port);
        return nullptr;
    }
    const std::optional<SampleData> data = SampleData::Load(options.sampleData, error);
    if (!data) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<GameServer>(new GameServer(options, data->accounts));
}

// The commands keep using the players, the statistics and this object's Log, so _stats and
// _players must stay declared before _commands in the class.
GameServer::GameServer(const GameServerOptions& options, const nlohmann::json& accounts)
    : _host(options.host),
      _requestedPort(options.port),
      _log(options.log),
      _players(accounts),
      _commands(_players, options.games, _stats, [this](const std::string& line) { Log(line); }) {}

GameServer::~GameServer() {
    // The thread must be joined before the members go: destroying a joinable std::thread ends the
    // process.
    Stop();
}

void GameServer::Log(const std::string& line) const {
    if (_log) {
        _log(line);
    } else {
        fmt::print(stderr, "game server: {}\n", line);
        std::fflush(stderr);
    }
}

std::optional<int> GameServer::Start(std::string* error) {
    const std::lock_guard lock(_control);
    if (_started) {
        if (error) *error = "the game server can be started only once";
        return std::nullopt;
    }
    // Set before anything can fail, so a failed bind also uses up the one allowed start.
    _started = true;
    asio::error_code ec;
    tcp::resolver resolver(_io);
    const tcp::resolver::results_type endpoints =
        resolver.resolve(_host, std::to_string(_requestedPort), tcp::resolver::passive, ec);
    if (!ec && endpoints.empty()) ec = asio::error::host_not_found;
    if (!ec) {
        // Only the first resolved address is listened on, even when the host name has several.
        const tcp::endpoint endpoint = endpoints.begin()->endpoint();
        _acceptor.open(endpoint.protocol(), ec);
        // Must come before bind; on POSIX systems it lets a restarted server take a port whose old
        // connections are still in TIME_WAIT. Each step here runs only if the one before
        // succeeded, so ec keeps the first error.
        if (!ec) _acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) _acceptor.bind(endpoint, ec);
        if (!ec) _acceptor.listen(asio::socket_base::max_listen_connections, ec);
        // With a requested port of 0 this is where the port chosen by the system becomes known.
        if (!ec) _port = _acceptor.local_endpoint(ec).port();
    }
    if (ec) {
        if (error) *error = fmt::format("cannot listen on {}:{} ({})", _host, _requestedPort, ec.message());
        asio::error_code ignored;
        _acceptor.close(ignored);
        return std::nullopt;
    }
    // Queued before the thread starts: run() returns at once when the io_context has no work.
    Accept();
    _running = true;
    _thread = std::thread([this] {
        // A handler's exception is logged and the loop goes on.
        for (;;) {
            try {
                _io.run();
                return;
            } catch (const std::exception& e) {
                Log(fmt::format("error on the server's thread: {}", e.what()));
            }
        }
    });
    return _port;
}

void GameServer::Accept() {
    _acceptor.async_accept([this](const asio::error_code& error, tcp::socket socket) {
        // Stop closes the listener, which ends the pending accept here without queueing another.
        if (error == asio::error::operation_aborted || !_acceptor.is_open()) return;
        if (!error) {
            const uint64_t id = _nextSessionId++;
            auto session = std::make_shared<GameSession>(
                id, std::move(socket), _commands, [this](const std::string& line) { Log(line); },
                [this](uint64_t closed) { _sessions.erase(closed); });
            // The map holds the server's reference to the session until the closed callback erases
            // it by id.
            _sessions.emplace(id, session);
            session->Start();
        } else {
            // Out of descriptors and the like: the listener stays and tries again a little later.
            Log(fmt::format("accept failed: {}", error.message()));
            _acceptRetry.expires_after(std::chrono::milliseconds(100));
            _acceptRetry.async_wait([this](const asio::error_code&) {
                if (_acceptor.is_open()) Accept();
            });
            // Falling through to Accept would retry at once and spin while the error lasts; the
            // timer's handler resumes instead.
            return;
        }
        Accept();
    });
}

int GameServer::CloseAllConnections() {
    const std::lock_guard lock(_control);
    // Without a running loop nobody would execute the task, and waiting for its result would block
    // forever.
    if (!_running) return 0;
    std::packaged_task<int()> closeAll([this] {
        // Closing erases from _sessions: walk a copy.
        const auto sessions = _sessions;
        for (const auto& [id, session] : sessions) session->Close("closed by the test hook");
        return static_cast<int>(sessions.size());
    });
    std::future<int> closed = closeAll.get_future();
    asio::post(_io, [&closeAll] { closeAll(); });
    // Waits until the server's thread has closed the sessions. _control stays locked meanwhile, so
    // Stop cannot end the loop before the task has run.
    return closed.get();
}

void GameServer::Stop() {
    const std::lock_guard lock(_control);
    // Covers a second Stop as well as a Start that was not called or failed; in these cases there
    // is no thread to join.
    if (!_running) return;
    _running = false;
    // Once the listener and every connection are closed their handlers end and run() returns.
    asio::post(_io, [this] {
        asio::error_code ignored;
        _acceptor.close(ignored);
        // The cancelled wait's handler still runs, finds the listener closed and does not accept
        // again.
        _acceptRetry.cancel();
        const auto sessions = _sessions;
        for (const auto& [id, session] : sessions) session->Close("");
    });
    _thread.join();
}

}  // namespace cs::devserver

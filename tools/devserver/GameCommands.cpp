/*
 * Turns one decoded client frame into the frames to send back. Answer counts the frame and picks a
 * handler by command; the handler decodes the body, asks GamePlayers or the fixed game list where
 * needed, and encodes its reply. The login handler sets the connection's playerId, which the
 * profile handler reads later, so a profile is answered only after an accepted login. An empty
 * result without an error means that nothing is sent; a result with an error means that the body
 * did not parse.
 */
#include "devserver/GameCommands.h"

#include <chrono>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace cs::devserver {

namespace {

using Answers = CodecResult<std::vector<Bytes>>;

Answers One(GameCommand command, const Bytes& body) {
    return {{GameFrameCodec::Encode(command, body)}, {}};
}

// Quoted, with control characters escaped: a log entry stays one line.
std::string Quoted(const std::string& text) {
    // Invalid UTF-8 from a client is replaced instead of making dump() throw, so a strange account
    // name cannot break the logging.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Carries only the error over, because the decoded type differs from the list of frames the
// handlers return.
template <class T>
Answers Failed(CodecResult<T>& decoded) {
    return {{}, std::move(decoded.error)};
}

}  // namespace

// Players and stats are kept by reference and must outlive this object; the game list and the
// logger are its own.
GameCommands::GameCommands(GamePlayers& players, GameList games, GameStats& stats, Logger log)
    : _players(players), _games(std::move(games)), _stats(stats), _log(std::move(log)) {}

// Counting comes before the dispatch, so ignored commands are counted too. An unknown command
// gives an empty result and no error, unlike a known one with a malformed body.
Answers GameCommands::Answer(const GameFrame& frame, GameConnection& connection) {
    _stats.CountFrame(frame.command);
    if (frame.command == kLoginRequestCommand) return AnswerLogin(frame, connection);
    if (frame.command == kProfileRequestCommand) return AnswerProfile(frame, connection);
    if (frame.command == kGameListRequestCommand) return AnswerGameList(frame);
    if (frame.command == kHeartbeatCommand) return AnswerHeartbeat(frame);
    _log(fmt::format("{}: command ({}, {}) is not part of the protocol; ignored", connection.peerAddress,
                     frame.command.main, frame.command.sub));
    return {};
}

Answers GameCommands::AnswerLogin(const GameFrame& frame, GameConnection& connection) {
    CodecResult<LoginRequest> request = GameMessages::Decode<LoginRequest>(frame.body);
    if (!request.Ok()) return Failed(request);
    // Recorded before the players decide, so refused logins are included.
    _stats.RecordLogin(request.value);
    const LoginReply reply = _players.Login(request.value, connection.peerAddress);
    // A refused login ends the connection's earlier login too: the client now believes it is logged out.
    connection.playerId = reply.has_profile() ? std::optional(reply.profile().player_id()) : std::nullopt;
    _log(fmt::format("{}: login kind {} account {}: {}", connection.peerAddress,
                     static_cast<int>(request.value.kind()), Quoted(request.value.account()),
                     reply.has_profile() ? fmt::format("player {}", reply.profile().player_id()) : reply.message()));
    return One(kLoginReplyCommand, GameMessages::Encode(reply));
}

// The request's body is still decoded, so malformed bytes are an error even before a login. A
// connection without a player and a player that Find does not return are treated alike: a log line
// and no reply.
Answers GameCommands::AnswerProfile(const GameFrame& frame, const GameConnection& connection) {
    CodecResult<::cardsalon::game::ProfileRequest> empty =
        GameMessages::Decode<::cardsalon::game::ProfileRequest>(frame.body);
    if (!empty.Ok()) return Failed(empty);
    const std::optional<Profile> profile =
        connection.playerId ? _players.Find(*connection.playerId) : std::nullopt;
    if (!profile) {
        _log(fmt::format("{}: profile asked for before a login; not answered", connection.peerAddress));
        return {};
    }
    return One(kProfileCommand, GameMessages::Encode(*profile));
}

Answers GameCommands::AnswerGameList(const GameFrame& frame) {
    CodecResult<::cardsalon::game::GameListRequest> empty =
        GameMessages::Decode<::cardsalon::game::GameListRequest>(frame.body);
    if (!empty.Ok()) return Failed(empty);
    return One(kGameListCommand, GameMessages::Encode(_games));
}

Answers GameCommands::AnswerHeartbeat(const GameFrame& frame) {
    CodecResult<Heartbeat> heartbeat = GameMessages::Decode<Heartbeat>(frame.body);
    if (!heartbeat.Ok()) return Failed(heartbeat);
    // Milliseconds since the Unix epoch from the system clock, so the value can jump when that
    // clock is set. The client's own ticks go back unchanged beside it.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    HeartbeatReply reply;
    reply.set_client_ticks(heartbeat.value.client_ticks());
    reply.set_server_time(now);
    return One(kHeartbeatReplyCommand, GameMessages::Encode(reply));
}

}  // namespace cs::devserver

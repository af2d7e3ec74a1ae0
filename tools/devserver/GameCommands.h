#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devserver/GameFrameCodec.h"
#include "devserver/GameMessages.h"
#include "devserver/GamePlayers.h"
#include "devserver/GameStats.h"

namespace cs::devserver {

// What one connection knows: its peer and, after an accepted login, its player.
struct GameConnection {
    std::string peerAddress;
    std::optional<int64_t> playerId;
};

// Answers the commands of the sample game protocol (docs/game-protocol.md).
// Used on the game server's thread only.
class GameCommands {
public:
    using Logger = std::function<void(const std::string& line)>;

    GameCommands(GamePlayers& players, GameList games, GameStats& stats, Logger log);

    // The frames to send back for `frame` (none for a command that is not
    // answered); the error when its body does not parse, after which the
    // connection is closed.
    CodecResult<std::vector<Bytes>> Answer(const GameFrame& frame, GameConnection& connection);

private:
    CodecResult<std::vector<Bytes>> AnswerLogin(const GameFrame& frame, GameConnection& connection);
    CodecResult<std::vector<Bytes>> AnswerProfile(const GameFrame& frame, const GameConnection& connection);
    CodecResult<std::vector<Bytes>> AnswerGameList(const GameFrame& frame);
    CodecResult<std::vector<Bytes>> AnswerHeartbeat(const GameFrame& frame);

    GamePlayers& _players;
    GameList _games;
    GameStats& _stats;
    Logger _log;
};

}  // namespace cs::devserver

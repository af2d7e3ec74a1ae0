#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "devserver/GameMessages.h"

namespace cs::devserver {

// What the game server received, for tests: the frames per command and the
// last login request. Written on the server's thread, read on any.
class GameStats {
public:
    void CountFrame(GameCommand command);
    void RecordLogin(const LoginRequest& request);

    int64_t Frames(GameCommand command) const;
    std::optional<LoginRequest> LastLogin() const;

private:
    mutable std::mutex _mutex;
    std::map<GameCommand, int64_t> _frames;
    std::optional<LoginRequest> _lastLogin;
};

}  // namespace cs::devserver

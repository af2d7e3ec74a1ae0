/*
 * Records received frames and the last login under one mutex, so the server's thread can write
 * while others read copies.
 */
#include "devserver/GameStats.h"

namespace cs::devserver {

void GameStats::CountFrame(GameCommand command) {
    const std::lock_guard lock(_mutex);
    ++_frames[command];
}

void GameStats::RecordLogin(const LoginRequest& request) {
    const std::lock_guard lock(_mutex);
    _lastLogin = request;
}

int64_t GameStats::Frames(GameCommand command) const {
    const std::lock_guard lock(_mutex);
    // A lookup with find adds no entry for a command not yet received.
    const auto found = _frames.find(command);
    return found == _frames.end() ? 0 : found->second;
}

std::optional<LoginRequest> GameStats::LastLogin() const {
    const std::lock_guard lock(_mutex);
    return _lastLogin;
}

}  // namespace cs::devserver

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "devserver/GameMessages.h"

namespace cs::devserver {

// The game server's players, in memory: the accounts of the sample data
// (player ids 10001, 10002, ... in their order) and the guests, keyed by
// the device id they log in with and numbered after the accounts. Not
// thread-safe: the game server uses it from its own thread.
class GamePlayers {
public:
    // `accounts` as SampleData checked them: {"account", "password", "nick_name"}.
    explicit GamePlayers(const nlohmann::json& accounts);

    // Checks a login and answers it; an accepted login records `peerAddress`
    // as the player's login address.
    LoginReply Login(const LoginRequest& request, const std::string& peerAddress);
    std::optional<Profile> Find(int64_t playerId) const;

    static constexpr int64_t kFirstPlayerId = 10001;

private:
    struct Account {
        std::string password;
        int64_t playerId;
    };

    Profile& Create(std::string nickName, int32_t sex);
    LoginReply Accept(Profile& profile, const std::string& peerAddress);

    int64_t _nextPlayerId = kFirstPlayerId;
    std::map<std::string, Account> _accounts;
    std::map<std::string, int64_t> _guests;
    std::map<int64_t, Profile> _profiles;
};

}  // namespace cs::devserver

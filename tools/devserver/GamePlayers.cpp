#include "devserver/GamePlayers.h"

#include <chrono>
#include <utility>

namespace cs::devserver {

namespace {

// What a new player starts with.
constexpr int64_t kStartMoney = 100000;
constexpr int64_t kStartDiamond = 100;
constexpr uint32_t kStartLevel = 1;

LoginReply Refuse(int32_t result, std::string message) {
    return {result, std::move(message), std::nullopt};
}

}  // namespace

GamePlayers::GamePlayers(const nlohmann::json& accounts) {
    for (const nlohmann::json& a : accounts) {
        const Profile& profile = Create(a["nick_name"].get<std::string>(), 1);
        _accounts.emplace(a["account"].get<std::string>(),
                          Account{a["password"].get<std::string>(), profile.playerId});
    }
}

Profile& GamePlayers::Create(std::string nickName, int32_t sex) {
    Profile profile;
    profile.playerId = _nextPlayerId++;
    profile.nickName = std::move(nickName);
    profile.sex = sex;
    profile.money = kStartMoney;
    profile.diamond = kStartDiamond;
    profile.lv = kStartLevel;
    profile.registerDate =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return _profiles.emplace(profile.playerId, std::move(profile)).first->second;
}

LoginReply GamePlayers::Accept(Profile& profile, const std::string& peerAddress) {
    profile.loginIp = peerAddress;
    return {kLoginAccepted, "ok", profile};
}

LoginReply GamePlayers::Login(const LoginRequest& request, const std::string& peerAddress) {
    switch (request.kind) {
        case kLoginAccount: {
            const auto found = _accounts.find(request.account);
            if (found == _accounts.end() || found->second.password != request.password)
                return Refuse(kLoginRefused, "wrong account or password");
            return Accept(_profiles.at(found->second.playerId), peerAddress);
        }
        case kLoginGuest: {
            // One shared player for every device without an id would mix their data.
            if (request.account.empty()) return Refuse(kLoginRefused, "a guest login needs the device id");
            const auto [guest, created] = _guests.try_emplace(request.account, 0);
            if (created) {
                const std::string nickName =
                    request.nickName.empty() ? "guest " + request.account : request.nickName;
                guest->second = Create(nickName, request.sex).playerId;
            }
            return Accept(_profiles.at(guest->second), peerAddress);
        }
        default:
            return Refuse(kLoginUnknownKind, "this server takes account (1) and guest (3) logins");
    }
}

std::optional<Profile> GamePlayers::Find(int64_t playerId) const {
    const auto found = _profiles.find(playerId);
    if (found == _profiles.end()) return std::nullopt;
    return found->second;
}

}  // namespace cs::devserver

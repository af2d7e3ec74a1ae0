/*
 * Keeps the dev server's players in memory and answers their logins. The constructor turns each
 * sample account into a stored profile plus an account entry holding the password and player id. A
 * login looks up the id, by account name or by device id, and then fetches the profile under that
 * id. Both paths end in Accept, which updates the stored profile and replies with a copy.
 */
#include "devserver/GamePlayers.h"

#include <chrono>
#include <utility>

namespace cs::devserver {

namespace {

// What a new player starts with.
constexpr int64_t kStartMoney = 100000;
constexpr int64_t kStartDiamond = 100;
constexpr uint32_t kStartLevel = 1;

LoginReply Refuse(::cardsalon::game::LoginResult result, std::string message) {
    LoginReply reply;
    reply.set_result(result);
    reply.set_message(std::move(message));
    return reply;
}

}  // namespace

GamePlayers::GamePlayers(const nlohmann::json& accounts) {
    for (const nlohmann::json& a : accounts) {
        // Ids follow the array order, so the order of the sample data decides them: with two
        // accounts, they get 10001 and 10002 and the first guest 10003.
        const Profile& profile = Create(a["nick_name"].get<std::string>(), 1);
        _accounts.emplace(a["account"].get<std::string>(),
                          Account{a["password"].get<std::string>(), profile.player_id()});
    }
}

Profile& GamePlayers::Create(std::string nickName, int32_t sex) {
    Profile profile;
    profile.set_player_id(_nextPlayerId++);
    profile.set_nick_name(std::move(nickName));
    profile.set_sex(sex);
    profile.set_money(kStartMoney);
    profile.set_diamond(kStartDiamond);
    profile.set_lv(kStartLevel);
    profile.set_register_date(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    const int64_t id = profile.player_id();
    // The reference stays valid while later players are added, because a std::map does not move
    // its elements.
    return _profiles.emplace(id, std::move(profile)).first->second;
}

LoginReply GamePlayers::Accept(Profile& profile, const std::string& peerAddress) {
    // Set on the stored profile before the copy below, so both the reply and a later Find show the
    // address.
    profile.set_login_ip(peerAddress);
    LoginReply reply;
    reply.set_result(::cardsalon::game::Accepted);
    reply.set_message("ok");
    *reply.mutable_profile() = profile;
    return reply;
}

LoginReply GamePlayers::Login(const LoginRequest& request, const std::string& peerAddress) {
    switch (request.kind()) {
        case ::cardsalon::game::Account: {
            const auto found = _accounts.find(request.account());
            if (found == _accounts.end() || found->second.password != request.password())
                return Refuse(::cardsalon::game::Refused, "wrong account or password");
            return Accept(_profiles.at(found->second.playerId), peerAddress);
        }
        case ::cardsalon::game::Guest: {
            // One shared player for every device without an id would mix their data.
            if (request.account().empty())
                return Refuse(::cardsalon::game::Refused, "a guest login needs the device id");
            // The 0 is a placeholder that is replaced below when the device id is new. A returning
            // guest keeps the name and sex of the first login, whatever this request says.
            const auto [guest, created] = _guests.try_emplace(request.account(), 0);
            if (created) {
                const std::string nickName =
                    request.nick_name().empty() ? "guest " + request.account() : request.nick_name();
                guest->second = Create(nickName, request.sex()).player_id();
            }
            return Accept(_profiles.at(guest->second), peerAddress);
        }
        default:
            return Refuse(::cardsalon::game::UnknownKind, "this server takes account (1) and guest (3) logins");
    }
}

std::optional<Profile> GamePlayers::Find(int64_t playerId) const {
    const auto found = _profiles.find(playerId);
    if (found == _profiles.end()) return std::nullopt;
    return found->second;
}

}  // namespace cs::devserver

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/Value.h"
#include "net/CodecResult.h"

namespace cs::devserver {

// A (main, sub) command pair of the sample game protocol (docs/game-protocol.md).
struct GameCommand {
    uint16_t main = 0;
    uint16_t sub = 0;
    auto operator<=>(const GameCommand&) const = default;
};

inline constexpr GameCommand kLoginRequestCommand{1, 1};
inline constexpr GameCommand kLoginReplyCommand{1, 2};
inline constexpr GameCommand kProfileRequestCommand{2, 1};
inline constexpr GameCommand kProfileCommand{2, 2};
inline constexpr GameCommand kGameListRequestCommand{2, 3};
inline constexpr GameCommand kGameListCommand{2, 4};
inline constexpr GameCommand kHeartbeatCommand{10, 5};
inline constexpr GameCommand kHeartbeatReplyCommand{10, 6};

// Login kinds of LoginRequest.kind.
inline constexpr int32_t kLoginWeChat = 0;
inline constexpr int32_t kLoginAccount = 1;
inline constexpr int32_t kLoginGuest = 3;

// LoginReply.result values.
inline constexpr int32_t kLoginAccepted = 0;
inline constexpr int32_t kLoginRefused = 1;
inline constexpr int32_t kLoginUnknownKind = 2;

struct LoginRequest {
    int32_t kind = 0;
    std::string account;
    std::string password;
    std::string uid;
    std::string nickName;
    int32_t sex = 0;
    std::string version;
};

struct Profile {
    int64_t playerId = 0;
    std::string nickName;
    int32_t sex = 0;
    int64_t money = 0;
    int64_t diamond = 0;
    std::string headImgUrl;
    uint32_t lv = 0;
    uint32_t vip = 0;
    std::string loginIp;
    int64_t registerDate = 0;  // Unix seconds
};

struct LoginReply {
    int32_t result = kLoginAccepted;
    std::string message;
    std::optional<Profile> profile;  // present when accepted
};

struct GameEntry {
    int32_t kid = 0;
    std::string name;
    std::string scene;
};

struct HeartbeatReply {
    int64_t clientTicks = 0;
    int64_t serverTime = 0;  // Unix milliseconds
};

// Bodies of the sample game protocol in the protocol-buffer wire format.
// Decoding skips unknown fields and fields of an unexpected wire type, as
// generated protocol-buffer code does; malformed input is the result's
// error. Encoding leaves out fields holding their default value (0, empty).
class GameMessages {
public:
    static CodecResult<LoginRequest> DecodeLoginRequest(std::span<const uint8_t> body);
    // The client's ticks of a Heartbeat.
    static CodecResult<int64_t> DecodeHeartbeat(std::span<const uint8_t> body);
    // Checks the body of a request without fields (ProfileRequest, GameListRequest).
    static CodecResult<bool> DecodeEmpty(std::span<const uint8_t> body);

    static Bytes Encode(const LoginReply& reply);
    static Bytes Encode(const Profile& profile);
    static Bytes Encode(const std::vector<GameEntry>& games);
    static Bytes Encode(const HeartbeatReply& reply);
};

}  // namespace cs::devserver

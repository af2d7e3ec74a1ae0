#pragma once

#include <cstdint>

namespace cs {

// Game states shared with the scripts, which read each enumeration as a
// class of int constants under the same names.

enum class PLAYER_STATE : int32_t {
    PLAYER_READY = 1,
    PLAYER_NO_READY = 2,
    PLAYER_ON_PLAYING = 3,
};

enum class ROOM_STATE : int32_t {
    ROOM_STATE_INIT = 0,
    ROOM_STATE_WAIT_CREATE = 1,
    ROOM_STATE_CREATED = 2,
    ROOM_WAIT_START = 3,
    ROOM_STATE_ROUND_GAME_START = 4,
    ROOM_STATE_PLAYING = 5,
    ROOM_STATE_ROUND_GAME_END = 6,
    ROOM_STATE_GAME_ALL_END = 7,
};

enum class UI_LOBBY_STATE : int32_t {
    UI_LOBBY_STATE_DEFAULT = 0,
    UI_LOBBY_STATE_ROOM = 1,
    UI_LOBBY_STATE_SHOP = 2,
    UI_LOBBY_STATE_ACTIVITY = 3,
    UI_LOBBY_STATE_TASK = 4,
    UI_LOBBY_STATE_RANK = 5,
    UI_LOBBY_STATE_MATCH = 6,
    UI_LOBBY_STATE_CLUB = 7,
    UI_LOBBY_STATE_BRAND = 8,
};

// There is no value 2.
enum class ROOM_GAME_TYPE : int32_t {
    GOLDROOMGAME = 1,
    MATCHROOMGAME = 3,
    CSTGRADEROOMGAME = 4,
    CSTGOLDROOMGAME = 5,
};

}  // namespace cs

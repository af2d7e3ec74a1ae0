/*
 * Publishes four game-state enumerations to scripts as classes of named int constants. A holder
 * class gives the reflection system a type to register, and its CS_REFLECT block ties that type to
 * the enumeration's script name and fills it from a table of name and value pairs. The numbers
 * come from the enumerators in the header, so a renumbering there needs no edit here, while a new
 * enumerator stays unknown to scripts until its row is added.
 */
#include "core/GameEventsEnums.h"

#include "engine/Reflect.h"

namespace cs {

namespace {

// What scripts see of each enumeration: a class of read-only int constants.
class PlayerStateType {
    CS_STATIC_CLASS(PlayerStateType)
};
class RoomStateType {
    CS_STATIC_CLASS(RoomStateType)
};
class UiLobbyStateType {
    CS_STATIC_CLASS(UiLobbyStateType)
};
class RoomGameTypeType {
    CS_STATIC_CLASS(RoomGameTypeType)
};

}  // namespace

CS_REFLECT(PlayerStateType, "PLAYER_STATE", "A player's state at a table") {
    using enum PLAYER_STATE;
    // The unqualified enumerators compile because of the using enum declaration above. Values
    // start at 1, so a zero-filled state matches none of these constants.
    t.EnumConstants<PLAYER_STATE>({{"PLAYER_READY", PLAYER_READY},
                                   {"PLAYER_NO_READY", PLAYER_NO_READY},
                                   {"PLAYER_ON_PLAYING", PLAYER_ON_PLAYING}});
}

CS_REFLECT(RoomStateType, "ROOM_STATE", "The state of a game room") {
    using enum ROOM_STATE;
    t.EnumConstants<ROOM_STATE>({{"ROOM_STATE_INIT", ROOM_STATE_INIT},
                                 {"ROOM_STATE_WAIT_CREATE", ROOM_STATE_WAIT_CREATE},
                                 {"ROOM_STATE_CREATED", ROOM_STATE_CREATED},
                                 {"ROOM_WAIT_START", ROOM_WAIT_START},
                                 {"ROOM_STATE_ROUND_GAME_START", ROOM_STATE_ROUND_GAME_START},
                                 {"ROOM_STATE_PLAYING", ROOM_STATE_PLAYING},
                                 {"ROOM_STATE_ROUND_GAME_END", ROOM_STATE_ROUND_GAME_END},
                                 {"ROOM_STATE_GAME_ALL_END", ROOM_STATE_GAME_ALL_END}});
}

CS_REFLECT(UiLobbyStateType, "UI_LOBBY_STATE", "Which view of the lobby shows") {
    using enum UI_LOBBY_STATE;
    t.EnumConstants<UI_LOBBY_STATE>({{"UI_LOBBY_STATE_DEFAULT", UI_LOBBY_STATE_DEFAULT},
                                     {"UI_LOBBY_STATE_ROOM", UI_LOBBY_STATE_ROOM},
                                     {"UI_LOBBY_STATE_SHOP", UI_LOBBY_STATE_SHOP},
                                     {"UI_LOBBY_STATE_ACTIVITY", UI_LOBBY_STATE_ACTIVITY},
                                     {"UI_LOBBY_STATE_TASK", UI_LOBBY_STATE_TASK},
                                     {"UI_LOBBY_STATE_RANK", UI_LOBBY_STATE_RANK},
                                     {"UI_LOBBY_STATE_MATCH", UI_LOBBY_STATE_MATCH},
                                     {"UI_LOBBY_STATE_CLUB", UI_LOBBY_STATE_CLUB},
                                     {"UI_LOBBY_STATE_BRAND", UI_LOBBY_STATE_BRAND}});
}

CS_REFLECT(RoomGameTypeType, "ROOM_GAME_TYPE", "The kind of a game room") {
    using enum ROOM_GAME_TYPE;
    // The numbers are not row positions: MATCHROOMGAME is in the second row but reaches scripts as
    // 3, so a value must be looked up by name and not by counting.
    t.EnumConstants<ROOM_GAME_TYPE>({{"GOLDROOMGAME", GOLDROOMGAME},
                                     {"MATCHROOMGAME", MATCHROOMGAME},
                                     {"CSTGRADEROOMGAME", CSTGRADEROOMGAME},
                                     {"CSTGOLDROOMGAME", CSTGOLDROOMGAME}});
}

}  // namespace cs

#include "core/GameEventsEnums.h"

#include <initializer_list>
#include <utility>

#include "engine/Reflect.h"

namespace cs {

namespace {

template <class E, class T>
void AddMembers(TypeBuilder<T>& t, std::initializer_list<std::pair<const char*, E>> members) {
    for (const auto& [name, value] : members)
        t.StaticProperty(name, [value] { return static_cast<int>(value); });
}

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

CS_REFLECT(PlayerStateType, "PLAYER_STATE") {
    using enum PLAYER_STATE;
    AddMembers<PLAYER_STATE>(t, {{"PLAYER_READY", PLAYER_READY},
                                 {"PLAYER_NO_READY", PLAYER_NO_READY},
                                 {"PLAYER_ON_PLAYING", PLAYER_ON_PLAYING}});
}

CS_REFLECT(RoomStateType, "ROOM_STATE") {
    using enum ROOM_STATE;
    AddMembers<ROOM_STATE>(t, {{"ROOM_STATE_INIT", ROOM_STATE_INIT},
                               {"ROOM_STATE_WAIT_CREATE", ROOM_STATE_WAIT_CREATE},
                               {"ROOM_STATE_CREATED", ROOM_STATE_CREATED},
                               {"ROOM_WAIT_START", ROOM_WAIT_START},
                               {"ROOM_STATE_ROUND_GAME_START", ROOM_STATE_ROUND_GAME_START},
                               {"ROOM_STATE_PLAYING", ROOM_STATE_PLAYING},
                               {"ROOM_STATE_ROUND_GAME_END", ROOM_STATE_ROUND_GAME_END},
                               {"ROOM_STATE_GAME_ALL_END", ROOM_STATE_GAME_ALL_END}});
}

CS_REFLECT(UiLobbyStateType, "UI_LOBBY_STATE") {
    using enum UI_LOBBY_STATE;
    AddMembers<UI_LOBBY_STATE>(t, {{"UI_LOBBY_STATE_DEFAULT", UI_LOBBY_STATE_DEFAULT},
                                   {"UI_LOBBY_STATE_ROOM", UI_LOBBY_STATE_ROOM},
                                   {"UI_LOBBY_STATE_SHOP", UI_LOBBY_STATE_SHOP},
                                   {"UI_LOBBY_STATE_ACTIVITY", UI_LOBBY_STATE_ACTIVITY},
                                   {"UI_LOBBY_STATE_TASK", UI_LOBBY_STATE_TASK},
                                   {"UI_LOBBY_STATE_RANK", UI_LOBBY_STATE_RANK},
                                   {"UI_LOBBY_STATE_MATCH", UI_LOBBY_STATE_MATCH},
                                   {"UI_LOBBY_STATE_CLUB", UI_LOBBY_STATE_CLUB},
                                   {"UI_LOBBY_STATE_BRAND", UI_LOBBY_STATE_BRAND}});
}

CS_REFLECT(RoomGameTypeType, "ROOM_GAME_TYPE") {
    using enum ROOM_GAME_TYPE;
    AddMembers<ROOM_GAME_TYPE>(t, {{"GOLDROOMGAME", GOLDROOMGAME},
                                   {"MATCHROOMGAME", MATCHROOMGAME},
                                   {"CSTGRADEROOMGAME", CSTGRADEROOMGAME},
                                   {"CSTGOLDROOMGAME", CSTGOLDROOMGAME}});
}

}  // namespace cs

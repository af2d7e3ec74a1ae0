#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/Value.h"
#include "net/GameSocket.h"
#include "session/NoticeData.h"
#include "session/PlayerData.h"
#include "session/SystemData.h"

namespace cs {

// The process-wide session store that the shell and the scripts share:
// service addresses, boot switches, the game-server connections, login and
// status values, the current sub-game, and the three records. Every member
// is a plain value, read and written with no side effect; nothing is loaded
// at creation and nothing is saved at exit. Main thread only.
class DataCenter : public Object {
    CS_OBJECT(DataCenter)

    // First message id of the range reserved for sub-games.
    static constexpr int Subgame_Base_MsgID_Area = 50000;

    // The one store, made on first use and never replaced.
    static const std::shared_ptr<DataCenter>& GetIns();
    // The records, each made on first use and then kept.
    static const std::shared_ptr<cs::PlayerData>& PlayerData();
    static const std::shared_ptr<cs::NoticeData>& NoticeData();
    static const std::shared_ptr<cs::SystemData>& SystemData();

    // Base address of the exchange-store and notice services; ends with "/".
    std::string payURL;
    // The share-and-bind page, formed once from the initial base address.
    std::string shareInvite;
    // Held shared, so a connection a script made lives while it is stored here.
    std::shared_ptr<GameSocket> lobbyGS;
    std::shared_ptr<GameSocket> battleGS;
    // Texts not set yet read as empty.
    std::string Version;
    std::string ServerIP;
    int ServerPort = 0;
    bool iOSPurchase = false;
    std::string Androidwww;
    std::string Ioswww;
    std::string Pcwww;
    std::string HotfixUrlHead;
    std::string OtherAddress;
    bool NeedHotfix = false;
    bool UseHotfixFromIDE = false;
    bool NeedClearCache = false;
    int64_t Token = 0;
    int BattleStatus = 0;
    uint32_t GameStatus = 0;
    // -1 none, 0 guest, 1 platform (WeChat) login, 2 account and password.
    int CurLoginType = -1;
    bool DontDestroyGameMain = false;
    bool isSharing = false;
    Value matchData;
    std::string curSubGameName;
    int curSubGameKindID = 0;
    uint32_t curSubGameType = 0;
    bool preLoadedKillMode = false;
    int cp = 0;

protected:
    // Only GetIns makes the store, so scripts cannot make a detached second one.
    DataCenter();
};

}  // namespace cs

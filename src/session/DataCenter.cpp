/*
 * Creates the process-wide session store and its three records on first use and publishes them to
 * scripts. The accessors go through Forever, which keeps one object per type, so native code and
 * scripts that ask for a record work on the same instance. The reflection block ties the fields
 * straight to the members, so a write from a script is what native code reads next.
 */
#include "session/DataCenter.h"

#include <string_view>

#include "engine/Reflect.h"

// The web-service base address, a build setting.
#ifndef CARDSALON_WEB_BASE_URL
#define CARDSALON_WEB_BASE_URL "http://127.0.0.1:8090/web/"
#endif

namespace cs {

namespace {

constexpr std::string_view kWebBaseUrl = CARDSALON_WEB_BASE_URL;
// Checked at build time: a base ending in "web" without the slash would turn "share/bindings" into
// "webshare/bindings".
static_assert(kWebBaseUrl.ends_with('/'), "request paths are appended to the web-service base address");

// The store and its records live until the process ends and are never
// destroyed: script values held in them must not outlive the script runtime
// during static destruction.
template <class T>
const std::shared_ptr<T>& Forever(std::shared_ptr<T> (*make)()) {
    // There is one static per T, and only the first call runs its maker. A second call site with
    // the same T and another maker would get the first object back.
    static const auto* held = new std::shared_ptr<T>(make());
    return *held;
}

}  // namespace

// shareInvite copies the base address, so a later change of payURL does not reach it.
DataCenter::DataCenter()
    : payURL(kWebBaseUrl), shareInvite(std::string(kWebBaseUrl) + "share/bindings?uid=" + "0") {}

const std::shared_ptr<DataCenter>& DataCenter::GetIns() {
    // Uses new because the constructor is protected: this lambda may call it, std::make_shared may
    // not.
    return Forever<DataCenter>([] { return std::shared_ptr<DataCenter>(new DataCenter()); });
}

const std::shared_ptr<PlayerData>& DataCenter::PlayerData() {
    // The cs:: is required: inside the class, plain PlayerData names this accessor and not the
    // record type.
    return Forever<cs::PlayerData>([] { return std::make_shared<cs::PlayerData>(); });
}

const std::shared_ptr<NoticeData>& DataCenter::NoticeData() {
    return Forever<cs::NoticeData>([] { return std::make_shared<cs::NoticeData>(); });
}

const std::shared_ptr<SystemData>& DataCenter::SystemData() {
    return Forever<cs::SystemData>([] { return std::make_shared<cs::SystemData>(); });
}

CS_REFLECT(
    DataCenter, "DataCenter",
    "The session store the shell and the scripts share: addresses, connections, login state and records") {
    t.Base<Object>();
    // A property and not a method, so scripts read it without calling it; it is given just a
    // getter.
    t.StaticProperty("GetIns", [] { return GetIns(); });
    t.StaticProperty("PlayerData", [] { return PlayerData(); });
    t.StaticProperty("NoticeData", [] { return NoticeData(); });
    t.StaticProperty("SystemData", [] { return SystemData(); });
    t.StaticProperty("Subgame_Base_MsgID_Area", [] { return Subgame_Base_MsgID_Area; });
    t.Field("payURL", &DataCenter::payURL)
        .Doc("Base address of the exchange-store and notice services; ends with \"/\"");
    t.Field("shareInvite", &DataCenter::shareInvite)
        .Doc("The share-and-bind page, formed once from the initial base address");
    t.Field("lobbyGS", &DataCenter::lobbyGS)
        .Doc("Held shared, so a connection a script made lives while it is stored here");
    t.Field("battleGS", &DataCenter::battleGS);
    t.Field("Version", &DataCenter::Version);
    t.Field("ServerIP", &DataCenter::ServerIP);
    t.Field("ServerPort", &DataCenter::ServerPort);
    t.Field("iOSPurchase", &DataCenter::iOSPurchase);
    t.Field("Androidwww", &DataCenter::Androidwww);
    t.Field("Ioswww", &DataCenter::Ioswww);
    t.Field("Pcwww", &DataCenter::Pcwww);
    t.Field("HotfixUrlHead", &DataCenter::HotfixUrlHead);
    t.Field("OtherAddress", &DataCenter::OtherAddress);
    t.Field("NeedHotfix", &DataCenter::NeedHotfix);
    t.Field("UseHotfixFromIDE", &DataCenter::UseHotfixFromIDE);
    t.Field("NeedClearCache", &DataCenter::NeedClearCache);
    t.Field("Token", &DataCenter::Token);
    t.Field("BattleStatus", &DataCenter::BattleStatus);
    t.Field("GameStatus", &DataCenter::GameStatus);
    t.Field("CurLoginType", &DataCenter::CurLoginType)
        .Doc("-1 none, 0 guest, 1 platform (WeChat) login, 2 account and password");
    t.Field("DontDestroyGameMain", &DataCenter::DontDestroyGameMain);
    t.Field("isSharing", &DataCenter::isSharing);
    // A Value can hold a script object, which is the case the never-destroyed store is there for.
    t.Field("matchData", &DataCenter::matchData);
    t.Field("curSubGameName", &DataCenter::curSubGameName);
    t.Field("curSubGameKindID", &DataCenter::curSubGameKindID);
    t.Field("curSubGameType", &DataCenter::curSubGameType);
    t.Field("preLoadedKillMode", &DataCenter::preLoadedKillMode);
    t.Field("cp", &DataCenter::cp);
}

}  // namespace cs

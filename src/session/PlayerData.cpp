/*
 * Registers the player profile's members with the reflection layer, each under its exact C++ name.
 */
#include "session/PlayerData.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(PlayerData, "PlayerData", "The player profile") {
    t.Base<Object>();
    // These strings are what scripts see: changing one breaks the scripts that use it although the
    // C++ still builds, so spellings such as Acount and NikeName have to stay.
    t.Field("Acount", &PlayerData::Acount);
    t.Field("AcountID", &PlayerData::AcountID);
    t.Field("PassWord", &PlayerData::PassWord);
    t.Field("UID", &PlayerData::UID);
    t.Field("PlayerID", &PlayerData::PlayerID).Doc("0 while not logged in");
    t.Field("Invitation", &PlayerData::Invitation);
    t.Field("HeadImgUrl", &PlayerData::HeadImgUrl);
    t.Field("NikeName", &PlayerData::NikeName);
    t.Field("Sex", &PlayerData::Sex);
    // Signedness and width follow the members: Diamond and Money are signed 64-bit, Lv, Exp and
    // Vip unsigned 32-bit.
    t.Field("Diamond", &PlayerData::Diamond);
    t.Field("Money", &PlayerData::Money);
    t.Field("Lv", &PlayerData::Lv);
    t.Field("Exp", &PlayerData::Exp);
    t.Field("Vip", &PlayerData::Vip);
    t.Field("GameNumber", &PlayerData::GameNumber);
    t.Field("WinNumber", &PlayerData::WinNumber);
    t.Field("Voucher", &PlayerData::Voucher);
    t.Field("RechargeTimes", &PlayerData::RechargeTimes);
    t.Field("InviteCode", &PlayerData::InviteCode);
    t.Field("LoginIP", &PlayerData::LoginIP);
    t.Field("RegisterDate", &PlayerData::RegisterDate);
    t.Field("PlayerRegisterIp", &PlayerData::PlayerRegisterIp);
}

}  // namespace cs

#pragma once

#include <cstdint>
#include <string>

#include "engine/Object.h"

namespace cs {

// The player profile. The login screen fills the login fields; scripts fill
// the rest from server replies. Plain values, no side effects.
class PlayerData : public Object {
    CS_OBJECT(PlayerData)

    std::string Acount;
    int64_t AcountID = 0;
    std::string PassWord;
    std::string UID;
    // 0 while not logged in.
    int64_t PlayerID = 0;
    int64_t Invitation = 0;
    std::string HeadImgUrl;
    std::string NikeName;
    int Sex = 0;
    int64_t Diamond = 0;
    int64_t Money = 0;
    uint32_t Lv = 0;
    uint32_t Exp = 0;
    uint32_t Vip = 0;
    int GameNumber = 0;
    int WinNumber = 0;
    uint64_t Voucher = 0;
    uint32_t RechargeTimes = 0;
    uint32_t InviteCode = 0;
    std::string LoginIP;
    int64_t RegisterDate = 0;
    std::string PlayerRegisterIp;
};

}  // namespace cs

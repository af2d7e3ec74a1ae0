/*
 * Holds string constants that name areas and the instructions within them, with no logic of its
 * own. Each group starts with its area, and the instructions after it carry that area as a literal
 * prefix, so the texts are written out in full and not joined at run time. No area is a prefix of
 * another area with a different value, so the start of an instruction identifies its area. Member
 * names and string values do not always correspond, so take the value from here and do not derive
 * it from the name.
 */
#pragma once

#include <string>

#include "engine/Reflect.h"

namespace cs {

// The event names and instructions shared by the shell and the downloaded
// scripts. An event name is an area; an instruction is, as a rule, the area
// followed by a message name. The values are a contract with the scripts.
class GameEvents {
    // The members are inline static, so the header can be included in many files while the program
    // keeps one object for each string.
    CS_STATIC_CLASS(GameEvents)

    // General
    static inline const std::string GameName = "GMGame";
    // Has no area prefix: the value is the bare message name, so it cannot be assigned to an area
    // by its start.
    static inline const std::string CloseTestPanel = "CloseTestPanel";

    // Area "SystemArea"
    static inline const std::string Sys_Area = "SystemArea";
    // "SystemArea" followed by "LoadScene". The prefix is typed into each value, so a change to
    // Sys_Area alone would leave the instructions under the old area.
    static inline const std::string Sys_LoadScene = "SystemAreaLoadScene";
    static inline const std::string Sys_Close_All_Panel = "SystemAreaCloseAllPanel";
    // From here to the end of the group the message part starts with "Sys" again: "SystemArea" +
    // "SysLobbyNetworkChange".
    static inline const std::string Sys_Lobby_Network_Change = "SystemAreaSysLobbyNetworkChange";
    static inline const std::string Sys_Game_Network_Change = "SystemAreaSysGameNetworkChange";
    static inline const std::string Sys_PreLoad_Scene = "SystemAreaSysPreLoadScene";

    // Area "PopWin"
    static inline const std::string PopWin_Area = "PopWin";
    // The message part ends in "PopWin" here, giving "PopWin" + "AskedPopWin"; the closing
    // counterpart adds "Close" to the complete value.
    static inline const std::string PopWin_Asked = "PopWinAskedPopWin";
    static inline const std::string PopWin_Asked_Close = "PopWinAskedPopWinClose";
    // This value is also the beginning of PopWin_Tip_Close, so instructions have to be compared
    // whole; a test on the prefix would match both.
    static inline const std::string PopWin_Tip = "PopWinTipPopWin";
    static inline const std::string PopWin_Tip_Close = "PopWinTipPopWinClose";
    static inline const std::string PopWin_Silence = "PopWinSilencePopWin";
    // The same holds for this pair: the clearing instruction is this value plus "Clear".
    static inline const std::string PopWin_Run_Light_Tips = "PopWinRunLightTips";
    static inline const std::string PopWin_Run_Light_Tips_Clear = "PopWinRunLightTipsClear";
    static inline const std::string PopWin_Error = "PopWinErrorPopWin";
    static inline const std::string PopWin_Open_Console = "PopWinOpenConsole";
    static inline const std::string PopWin_Loading_Show = "PopWinLoadingShow";
    static inline const std::string PopWin_Loading_Close = "PopWinLoadingClose";
    static inline const std::string PopWin_SingleTips_Show = "PopWinSingleTipsShow";
    static inline const std::string PopWin_SingleTips_Close = "PopWinSingleTipsClose";
    // The area appears twice in a row from here to the end of the group: "PopWin" +
    // "PopWinTopTipsShow". Removing the apparent repetition would change the instruction.
    static inline const std::string PopWin_TopTips_Show = "PopWinPopWinTopTipsShow";
    static inline const std::string PopWin_TopTips_Clear = "PopWinPopWinTopTipsClear";
    static inline const std::string PopWin_Hotfix_Show = "PopWinPopWinHotfixShow";
    static inline const std::string PopWin_Hotfix_Close = "PopWinPopWinHotfixClose";
    static inline const std::string PopWin_Hotfix_SetData = "PopWinPopWinHotfixSetData";
    static inline const std::string PopWin_Hotfix_Progress = "PopWinPopWinHotfixProgress";
    static inline const std::string PopWin_Hotfix_ReleaseAB = "PopWinPopWinHotfixReleaseAB";
    // The spelling is part of the value, and a script that uses this instruction must carry the
    // same letters.
    static inline const std::string PopWin_Hotfix_LoadSenceRelesse = "PopWinPopWinHotfixLoadSenceRelesse";
    static inline const std::string PopWin_Hotfix_InnerProgress = "PopWinPopWinHotfixInnerProgress";
    static inline const std::string PopWin_Hotfix_Version_Error_Tips = "PopWinPopWinHotfixVersionErrorTips";

    // Area "GameInvokeArea"
    static inline const std::string GameInvoke_Area = "GameInvokeArea";
    // The first five instructions of this area add just the message, as in "GameInvokeArea" +
    // "JumpGameMain"; many of the later ones repeat "GameInvoke" after the area.
    static inline const std::string GameInvoke_Jump_GameMain = "GameInvokeAreaJumpGameMain";
    static inline const std::string GameInvoke_Jump_Login = "GameInvokeAreaJumpLogin";
    static inline const std::string GameInvoke_Connect_Server = "GameInvokeAreaConnectServer";
    static inline const std::string GameInvoke_Connect_Result = "GameInvokeAreaConnectResult";
    static inline const std::string GameInvoke_ReTry_Connect = "GameInvokeAreaReTryConnect";
    static inline const std::string GameInvoke_Reconnect_Server = "GameInvokeAreaGameInvokeReconnectServer";
    // Keeps the underscore inside the value, unlike its neighbours: "GameInvokeArea" +
    // "GameInvoke_ShutDown".
    static inline const std::string GameInvoke_ShutDown = "GameInvokeAreaGameInvoke_ShutDown";
    static inline const std::string GameInvoke_HotfixLoad_ConnectServerIsSuccse =
        "GameInvokeAreaGameInvokeHotfixLoadConnectServerIsSuccse";
    static inline const std::string GameInvoke_Login_Connected_Server =
        "GameInvokeAreaGameInvokeLoginConnectedServer";
    static inline const std::string GameInvoke_Start_Heart = "GameInvokeAreaGameInvokeStartHeart";
    static inline const std::string GameInvoke_Stop_Heart = "GameInvokeAreaGameInvokeStopHeart";
    // The word order differs between the two sides: the member says Request_TaskAuthentication,
    // the value TaskRequestAuthentication.
    static inline const std::string GameInvoke_Request_TaskAuthentication =
        "GameInvokeAreaGameInvokeTaskRequestAuthentication";
    // From here through GameInvoke_Request_BrandGame the message part is the member's own name
    // with its underscores, so the value is "GameInvokeArea" + "GameInvoke_Request_GameConfig".
    static inline const std::string GameInvoke_Request_GameConfig =
        "GameInvokeAreaGameInvoke_Request_GameConfig";
    static inline const std::string GameInvoke_Request_CreateGame =
        "GameInvokeAreaGameInvoke_Request_CreateGame";
    static inline const std::string GameInvoke_Request_JoinGame = "GameInvokeAreaGameInvoke_Request_JoinGame";
    // A prefix of the detail request that follows, which adds "Detail"; the two differ only in
    // their ending.
    static inline const std::string GameInvoke_Request_GameRecord =
        "GameInvokeAreaGameInvoke_Request_GameRecord";
    static inline const std::string GameInvoke_Request_GameRecordDetail =
        "GameInvokeAreaGameInvoke_Request_GameRecordDetail";
    static inline const std::string GameInvoke_Request_BrandRecordReplayCode =
        "GameInvokeAreaGameInvoke_Request_BrandRecordReplayCode";
    static inline const std::string GameInvoke_Request_BindInviteCode =
        "GameInvokeAreaGameInvoke_Request_BindInviteCode";
    static inline const std::string GameInvoke_Request_ClubList = "GameInvokeAreaGameInvoke_Request_ClubList";
    // ClubCreate and ClubPlayer are likewise prefixes of ClubCreateLimit and ClubPlayerLimit, so
    // shortening or matching by prefix would mix up separate requests.
    static inline const std::string GameInvoke_Request_ClubCreate =
        "GameInvokeAreaGameInvoke_Request_ClubCreate";
    static inline const std::string GameInvoke_Request_ClubJoin = "GameInvokeAreaGameInvoke_Request_ClubJoin";
    static inline const std::string GameInvoke_Request_ClubGame = "GameInvokeAreaGameInvoke_Request_ClubGame";
    static inline const std::string GameInvoke_Request_ClubPlayer =
        "GameInvokeAreaGameInvoke_Request_ClubPlayer";
    static inline const std::string GameInvoke_Request_ClubKickPlayer =
        "GameInvokeAreaGameInvoke_Request_ClubKickPlayer";
    static inline const std::string GameInvoke_Request_ClubDiamond =
        "GameInvokeAreaGameInvoke_Request_ClubDiamond";
    static inline const std::string GameInvoke_Request_ClubOwnerIsAgree =
        "GameInvokeAreaGameInvoke_Request_ClubOwnerIsAgree";
    static inline const std::string GameInvoke_Request_ClubPlayerLimit =
        "GameInvokeAreaGameInvoke_Request_ClubPlayerLimit";
    static inline const std::string GameInvoke_Request_ClubCreateLimit =
        "GameInvokeAreaGameInvoke_Request_ClubCreateLimit";
    static inline const std::string GameInvoke_Request_ClubRecord =
        "GameInvokeAreaGameInvoke_Request_ClubRecord";
    static inline const std::string GameInvoke_Request_ClubAnnounce =
        "GameInvokeAreaGameInvoke_Request_ClubAnnounce";
    static inline const std::string GameInvoke_Request_ClubTuiChu =
        "GameInvokeAreaGameInvoke_Request_ClubTuiChu";
    static inline const std::string GameInvoke_Request_ClubDisband =
        "GameInvokeAreaGameInvoke_Request_ClubDisband";
    static inline const std::string GameInvoke_Request_ClubName = "GameInvokeAreaGameInvoke_Request_ClubName";
    static inline const std::string GameInvoke_Request_ClubAsk = "GameInvokeAreaGameInvoke_Request_ClubAsk";
    static inline const std::string GameInvoke_Request_BrandGame =
        "GameInvokeAreaGameInvoke_Request_BrandGame";
    // The underscores stop here: this value and the next add only the message to the area, and
    // later ones mostly use "GameInvoke" plus the words run together.
    static inline const std::string GameInvoke_Forbidden_Controller = "GameInvokeAreaForbiddenController";
    static inline const std::string GameInvoke_Login_Request = "GameInvokeAreaLoginRequest";
    static inline const std::string GameInvoke_JoinRoom_Request = "GameInvokeAreaGameInvokeJoinRoomRequest";
    static inline const std::string GameInvoke_Battle_Record_Request =
        "GameInvokeAreaGameInvokeBattleRecordRequest";
    static inline const std::string GameInvoke_Update_Gold_For_Shop =
        "GameInvokeAreaGameInvokeUpdateGoldForShop";
    static inline const std::string GameInvoke_Get_GoldRoom_List = "GameInvokeAreaGameInvokeGetGoldRoomList";
    static inline const std::string GameInvoke_Request_Enter_GoldRoom =
        "GameInvokeAreaGameInvokeRequestEnterGoldRoom";
    static inline const std::string GameInvoke_Request_Recommend_GoldRoom =
        "GameInvokeAreaGameInvokeRequestRecommendGoldRoom";
    static inline const std::string GameInvoke_Request_Enter_Recommend_GoldRoom =
        "GameInvokeAreaGameInvokeRequestEnterRecommendGoldRoom";
    static inline const std::string GameInvoke_Request_Private_RoomList =
        "GameInvokeAreaGameInvokeRequestPrivateRoomList";
    static inline const std::string GameInvoke_Request_GetReward = "GameInvokeAreaGameInvokeRequestGetReward";
    static inline const std::string GameInvoke_Request_Match_List =
        "GameInvokeAreaGameInvokeRequestMatchList";
    static inline const std::string GameInvoke_Request_Match_Combat_Gains =
        "GameInvokeAreaGameInvokeRequestMatchCombatGains";
    static inline const std::string GameInvoke_Request_Match_Rank =
        "GameInvokeAreaGameInvokeRequestMatchRank";
    // An exception among its neighbours, with the underscores kept as in the club requests above.
    static inline const std::string GameInvoke_Request_SignInInfo =
        "GameInvokeAreaGameInvoke_Request_SignInInfo";
    // Written without underscores, unlike GameInvoke_Request_ClubRecord and the other club
    // requests, so the form cannot be inferred from the subject.
    static inline const std::string GameInvoke_Request_Club_Player_Record =
        "GameInvokeAreaGameInvokeRequestClubPlayerRecord";
    static inline const std::string GameInvoke_Request_Club_Room_Record =
        "GameInvokeAreaGameInvokeRequestClubRoomRecord";
    static inline const std::string GameInvoke_Request_SubGame_List =
        "GameInvokeAreaGameInvokeRequestSubGameList";

    // Area "GameMainUIArea"
    static inline const std::string GameMain_UI_Area = "GameMainUIArea";
    // The value abbreviates to "Btn" while the unlocking counterpart spells out "Button"; the two
    // cannot be derived from each other by swapping Lock and Unlock.
    static inline const std::string GameMain_Lock_All_Button = "GameMainUIAreaLockAllBtn";
    static inline const std::string GameMain_Unlock_All_Button = "GameMainUIAreaUnlockAllButton";
    // "Update" appears only in the member name; the value goes straight from the area to
    // "GameServerBaseInfo".
    static inline const std::string GameMain_Update_GameServerBaseInfo = "GameMainUIAreaGameServerBaseInfo";
    // The same text as GameMain_UI_Area, so both names denote one area and a listener on either
    // shares its events with the other. Changing one value alone would split them.
    static inline const std::string SubGame_Area = "GameMainUIArea";
    // The four values from here repeat "GameMain" after the area, as in "GameMainUIArea" +
    // "GameMainLoadSubGamePanel".
    static inline const std::string GameMain_Load_SubGame_Panel = "GameMainUIAreaGameMainLoadSubGamePanel";
    static inline const std::string GameMain_Open_SubGame_Panel = "GameMainUIAreaGameMainOpenSubGamePanel";
    static inline const std::string GameMain_Close_SubGame_Panel = "GameMainUIAreaGameMainCloseSubGamePanel";
    static inline const std::string GameMain_Battle_Replay_Data = "GameMainUIAreaGameMainBattleReplayData";
    // The message part begins with "SubGame" instead of "GameMain", yet the prefix is still the
    // shared main UI area.
    static inline const std::string SubGame_Create_Panel_Type = "GameMainUIAreaSubGameCreatePanelType";
};

}  // namespace cs

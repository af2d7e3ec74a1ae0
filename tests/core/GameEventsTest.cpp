/*
 * Pins down the message bus's string constants and the shell's enumerations in two views: the C++
 * values that native code uses, and the properties that the type registry hands out by name. Three
 * of the tests are tables of expected values; another walks the registry itself and checks general
 * rules. Members are also counted, so adding a constant or an enum member means updating a number
 * here. One test sends a real message, because two area names share a single value.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/GameEvents.h"
#include "core/GameEventsEnums.h"
#include "core/GameEventsOwnerNames.h"
#include "core/MM.h"

namespace cs::test {

// The expected strings are written out in full instead of being joined from the area constants, so
// a changed area shows up in the rows that start with it. Several values cannot be derived from
// the name: GameMain_Lock_All_Button ends in LockAllBtn, and PopWin_Tip is PopWinTipPopWin.
// Tidying such a spelling changes the key that senders and listeners have to agree on.
TEST(GameEventsTest, ConstantsHoldTheirExactValues) {
    struct Case {
        // Doubles as the property name for the registry lookup, so it must match the registered
        // spelling exactly.
        const char* name;
        const std::string& constant;
        const char* value;
    } cases[] = {
        {"GameName", GameEvents::GameName, "GMGame"},
        {"CloseTestPanel", GameEvents::CloseTestPanel, "CloseTestPanel"},
        {"Sys_Area", GameEvents::Sys_Area, "SystemArea"},
        {"Sys_LoadScene", GameEvents::Sys_LoadScene, "SystemAreaLoadScene"},
        {"Sys_PreLoad_Scene", GameEvents::Sys_PreLoad_Scene, "SystemAreaSysPreLoadScene"},
        {"PopWin_Area", GameEvents::PopWin_Area, "PopWin"},
        {"PopWin_Tip", GameEvents::PopWin_Tip, "PopWinTipPopWin"},
        {"PopWin_Loading_Close", GameEvents::PopWin_Loading_Close, "PopWinLoadingClose"},
        {"PopWin_TopTips_Show", GameEvents::PopWin_TopTips_Show, "PopWinPopWinTopTipsShow"},
        {"PopWin_TopTips_Clear", GameEvents::PopWin_TopTips_Clear, "PopWinPopWinTopTipsClear"},
        {"PopWin_Hotfix_Show", GameEvents::PopWin_Hotfix_Show, "PopWinPopWinHotfixShow"},
        {"PopWin_Hotfix_LoadSenceRelesse", GameEvents::PopWin_Hotfix_LoadSenceRelesse,
         "PopWinPopWinHotfixLoadSenceRelesse"},
        {"PopWin_Hotfix_Version_Error_Tips", GameEvents::PopWin_Hotfix_Version_Error_Tips,
         "PopWinPopWinHotfixVersionErrorTips"},
        {"GameInvoke_Area", GameEvents::GameInvoke_Area, "GameInvokeArea"},
        {"GameInvoke_ShutDown", GameEvents::GameInvoke_ShutDown, "GameInvokeAreaGameInvoke_ShutDown"},
        {"GameInvoke_HotfixLoad_ConnectServerIsSuccse",
         GameEvents::GameInvoke_HotfixLoad_ConnectServerIsSuccse,
         "GameInvokeAreaGameInvokeHotfixLoadConnectServerIsSuccse"},
        {"GameInvoke_Request_TaskAuthentication", GameEvents::GameInvoke_Request_TaskAuthentication,
         "GameInvokeAreaGameInvokeTaskRequestAuthentication"},
        {"GameInvoke_Request_ClubTuiChu", GameEvents::GameInvoke_Request_ClubTuiChu,
         "GameInvokeAreaGameInvoke_Request_ClubTuiChu"},
        {"GameInvoke_Login_Request", GameEvents::GameInvoke_Login_Request, "GameInvokeAreaLoginRequest"},
        {"GameInvoke_Request_SubGame_List", GameEvents::GameInvoke_Request_SubGame_List,
         "GameInvokeAreaGameInvokeRequestSubGameList"},
        {"GameMain_UI_Area", GameEvents::GameMain_UI_Area, "GameMainUIArea"},
        {"SubGame_Area", GameEvents::SubGame_Area, "GameMainUIArea"},
        {"GameMain_Lock_All_Button", GameEvents::GameMain_Lock_All_Button, "GameMainUIAreaLockAllBtn"},
        {"GameMain_Unlock_All_Button", GameEvents::GameMain_Unlock_All_Button,
         "GameMainUIAreaUnlockAllButton"},
        {"GameMain_Update_GameServerBaseInfo", GameEvents::GameMain_Update_GameServerBaseInfo,
         "GameMainUIAreaGameServerBaseInfo"},
        {"SubGame_Create_Panel_Type", GameEvents::SubGame_Create_Panel_Type,
         "GameMainUIAreaSubGameCreatePanelType"},
    };
    const TypeInfo* type = TypeRegistry::Instance().Find("GameEvents");
    ASSERT_NE(type, nullptr);
    // The constants are static, so Get takes a null object. A row passes only if the native string
    // and the registered one both equal the literal.
    for (const Case& c : cases) {
        EXPECT_EQ(c.constant, c.value) << c.name;
        EXPECT_EQ(type->Get(nullptr, c.name).value, Value(c.value)) << c.name;
    }
}

// Walks what is registered rather than a list kept here, so a constant added later is checked for
// kind, area and write protection without a new row.
TEST(GameEventsTest, EveryRegisteredConstantIsAReadOnlyStringOfItsArea) {
    const TypeInfo* type = TypeRegistry::Instance().Find("GameEvents");
    ASSERT_NE(type, nullptr);
    // Name prefix of a constant and the area its value starts with.
    const std::pair<std::string, std::string> areas[] = {
        {"Sys_", "SystemArea"},          {"PopWin_", "PopWin"},          {"GameInvoke_", "GameInvokeArea"},
        {"GameMain_", "GameMainUIArea"}, {"SubGame_", "GameMainUIArea"},
    };
    std::set<std::string> names;
    for (const PropertyInfo& p : type->OwnProperties()) {
        // insert reports false for a name already in the set. The count at the end is taken from
        // the set, so it could not see a double registration by itself.
        EXPECT_TRUE(names.insert(p.name).second) << p.name << " registered twice";
        EXPECT_TRUE(p.isStatic) << p.name;
        Outcome read = type->Get(nullptr, p.name);
        // These two checks stop the test on failure, because the lines after them call AsString on
        // the value.
        ASSERT_TRUE(read.Ok()) << p.name << ": " << read.error;
        ASSERT_TRUE(read.value.IsString()) << p.name;
        EXPECT_FALSE(read.value.AsString().empty()) << p.name;
        // The write has to come back as a failed Outcome; being silently ignored is not enough.
        EXPECT_FALSE(type->Set(nullptr, p.name, Value("changed")).Ok()) << p.name << " must be read-only";
        // No prefix is the start of another, so at most one area applies to a name.
        // SubGame_Create_Panel_Type matches SubGame_ and must therefore start with GameMainUIArea.
        // GameName and CloseTestPanel match none and pass without an area check.
        for (const auto& [prefix, area] : areas) {
            if (p.name.starts_with(prefix)) {
                EXPECT_TRUE(read.value.AsString().starts_with(area)) << p.name;
            }
        }
    }
    // 2 + 6 + 24 + 55 + 10 = 97. Registering or removing a constant changes both this total and
    // the breakdown in the message.
    EXPECT_EQ(names.size(), 97u)
        << "the whole catalogue: 2 general, 6 system, 24 popup, 55 invoke, 10 main-UI";
    // The constants are exposed as properties alone; one registered as a field would escape the
    // loop above, and is caught here.
    EXPECT_TRUE(type->OwnFields().empty());
    EXPECT_TRUE(type->OwnMethods().empty());
}

// SubGame_Area and GameMain_UI_Area both hold GameMainUIArea, and the bus matches on the text. A
// listener registered under one name therefore also receives what is sent under the other.
TEST(GameEventsTest, SharedAreaValueReachesListenersOfBothNames) {
    MM::ResetForTests();
    int received = 0;
    MM::RegEvent(
        "Test", GameEvents::SubGame_Area, [&](std::shared_ptr<MMMsgObj>, int) { ++received; }, 0);
    MM::SendMsg(GameEvents::GameMain_UI_Area,
                MMMsgObj::Creator(Value(), GameEvents::GameMain_Lock_All_Button, ""), 0, 10);
    // No frame is stepped between sending and this check, so a listener that is already registered
    // has to be called within SendMsg.
    EXPECT_EQ(received, 1);
    // The listener refers to the local counter, so it must not stay registered once the test
    // returns.
    MM::ResetForTests();
}

// The numbers are explicit because they are not always a plain count from 0: PLAYER_STATE starts
// at 1, and ROOM_GAME_TYPE goes 1, 3, 4, 5 with no 2. Inserting a member without an explicit value
// could shift the ones after it.
TEST(GameEventsTest, EnumerationsHoldTheirValuesForCodeAndScripts) {
    struct Case {
        const char* type;
        const char* member;
        int native;
        int value;
    } cases[] = {
        {"PLAYER_STATE", "PLAYER_READY", static_cast<int>(PLAYER_STATE::PLAYER_READY), 1},
        {"PLAYER_STATE", "PLAYER_NO_READY", static_cast<int>(PLAYER_STATE::PLAYER_NO_READY), 2},
        {"PLAYER_STATE", "PLAYER_ON_PLAYING", static_cast<int>(PLAYER_STATE::PLAYER_ON_PLAYING), 3},
        {"ROOM_STATE", "ROOM_STATE_INIT", static_cast<int>(ROOM_STATE::ROOM_STATE_INIT), 0},
        {"ROOM_STATE", "ROOM_STATE_WAIT_CREATE", static_cast<int>(ROOM_STATE::ROOM_STATE_WAIT_CREATE), 1},
        {"ROOM_STATE", "ROOM_STATE_CREATED", static_cast<int>(ROOM_STATE::ROOM_STATE_CREATED), 2},
        {"ROOM_STATE", "ROOM_WAIT_START", static_cast<int>(ROOM_STATE::ROOM_WAIT_START), 3},
        {"ROOM_STATE", "ROOM_STATE_ROUND_GAME_START",
         static_cast<int>(ROOM_STATE::ROOM_STATE_ROUND_GAME_START), 4},
        {"ROOM_STATE", "ROOM_STATE_PLAYING", static_cast<int>(ROOM_STATE::ROOM_STATE_PLAYING), 5},
        {"ROOM_STATE", "ROOM_STATE_ROUND_GAME_END", static_cast<int>(ROOM_STATE::ROOM_STATE_ROUND_GAME_END),
         6},
        {"ROOM_STATE", "ROOM_STATE_GAME_ALL_END", static_cast<int>(ROOM_STATE::ROOM_STATE_GAME_ALL_END), 7},
        {"UI_LOBBY_STATE", "UI_LOBBY_STATE_DEFAULT", static_cast<int>(UI_LOBBY_STATE::UI_LOBBY_STATE_DEFAULT),
         0},
        {"UI_LOBBY_STATE", "UI_LOBBY_STATE_ROOM", static_cast<int>(UI_LOBBY_STATE::UI_LOBBY_STATE_ROOM), 1},
        {"UI_LOBBY_STATE", "UI_LOBBY_STATE_SHOP", static_cast<int>(UI_LOBBY_STATE::UI_LOBBY_STATE_SHOP), 2},
        {"UI_LOBBY_STATE", "UI_LOBBY_STATE_ACTIVITY",
         static_cast<int>(UI_LOBBY_STATE::UI_LOBBY_STATE_ACTIVITY), 3},
        {"UI_LOBBY_STATE", "UI_LOBBY_STATE_TASK", static_cast<int>(UI_LOBBY_STATE::UI_LOBBY_STATE_TASK), 4},
        {"UI_LOBBY_STATE", "UI_LOBBY_STATE_RANK", static_cast<int>(UI_LOBBY_STATE::UI_LOBBY_STATE_RANK), 5},
        {"UI_LOBBY_STATE", "UI_LOBBY_STATE_MATCH", static_cast<int>(UI_LOBBY_STATE::UI_LOBBY_STATE_MATCH), 6},
        {"UI_LOBBY_STATE", "UI_LOBBY_STATE_CLUB", static_cast<int>(UI_LOBBY_STATE::UI_LOBBY_STATE_CLUB), 7},
        {"UI_LOBBY_STATE", "UI_LOBBY_STATE_BRAND", static_cast<int>(UI_LOBBY_STATE::UI_LOBBY_STATE_BRAND), 8},
        {"ROOM_GAME_TYPE", "GOLDROOMGAME", static_cast<int>(ROOM_GAME_TYPE::GOLDROOMGAME), 1},
        {"ROOM_GAME_TYPE", "MATCHROOMGAME", static_cast<int>(ROOM_GAME_TYPE::MATCHROOMGAME), 3},
        {"ROOM_GAME_TYPE", "CSTGRADEROOMGAME", static_cast<int>(ROOM_GAME_TYPE::CSTGRADEROOMGAME), 4},
        {"ROOM_GAME_TYPE", "CSTGOLDROOMGAME", static_cast<int>(ROOM_GAME_TYPE::CSTGOLDROOMGAME), 5},
    };
    std::map<std::string, size_t> members;
    for (const Case& c : cases) {
        const TypeInfo* type = TypeRegistry::Instance().Find(c.type);
        ASSERT_NE(type, nullptr) << c.type;
        // The first check covers the C++ enum and the second the registry, so a mismatch tells
        // which side moved.
        EXPECT_EQ(c.native, c.value) << c.member;
        EXPECT_EQ(type->Get(nullptr, c.member).value, Value(c.value)) << c.type << "." << c.member;
        // Rows of one type store the same count again, which leaves one entry per type.
        members[c.type] = type->OwnProperties().size();
    }
    // The rows prove that the listed members exist; the counts (3 + 8 + 9 + 4 = 24, one per row)
    // prove that the registry has no others.
    EXPECT_EQ(members,
              (std::map<std::string, size_t>{
                  {"PLAYER_STATE", 3}, {"ROOM_STATE", 8}, {"UI_LOBBY_STATE", 9}, {"ROOM_GAME_TYPE", 4}}))
        << "no member beyond those listed";
}

// Whether a value carries its owner's name differs from row to row: HotfixLoadScript::EventName is
// HotfixLoadScriptEventName, while SignInWithAppleBtnLogin::CloseSignBtn is just CloseSignBtn. The
// member holding the owner name varies too (ClassName, ClazzName, Name).
TEST(GameEventsTest, OwnerNamesAndPrivateEventsOfTheShellComponents) {
    struct Case {
        const std::string& constant;
        const char* value;
    } cases[] = {
        {bus_names::AskedPopWin::ClassName, "AskedPopWin"},
        {bus_names::PopWinManager::ClazzName, "PopWinManager"},
        {bus_names::HotfixLoading::Name, "HotfixLoading"},
        {bus_names::HotfixLoadScript::EventName, "HotfixLoadScriptEventName"},
        {bus_names::HotfixLoadScript::RequesMsgResult, "HotfixLoadScriptRequesMsgResult"},
        {bus_names::SignInWithAppleBtnLogin::EventName, "SignInWithAppleBtnLoginEventName"},
        {bus_names::SignInWithAppleBtnLogin::CloseSignBtn, "CloseSignBtn"},
        {bus_names::PlatformResults::XL_NeekNameHold, "XL_NeekNameHold"},
        {bus_names::PlatformResults::EAPayResult, "EAPayResult"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.constant, c.value);
}

}  // namespace cs::test

/*
 * Checks the session store and its player, notice and audio records mainly by member name through
 * the type registry, as scripts reach them. ExpectMembers and WriteMembers carry lists of names
 * and values through Get and Set, and some tests then read the C++ fields to see that both ways
 * meet in the same storage. Most tests work on a store or record of their own. The one that
 * touches the process-wide store and player puts the changed members back, since other suites
 * share them.
 */
#include "session/DataCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/TypeInfo.h"
#include "net/GameSocket.h"
#include "session/SessionTestDir.h"
#include "session/SettingKeys.h"

namespace cs::test {
namespace {

// A store of its own for each test: the process-wide one is shared with
// every other suite.
struct FreshDataCenter : DataCenter {};

// One member under its registered name, with the value to write or to expect. Value converts from
// plain literals, which keeps the tables below short.
struct Member {
    const char* name;
    Value value;
};

const TypeInfo& TypeNamed(const char* name) {
    const TypeInfo* type = TypeRegistry::Instance().Find(name);
    EXPECT_NE(type, nullptr) << name;
    return *type;
}

void ExpectMembers(const Object& object, const std::vector<Member>& members) {
    const TypeInfo& type = object.GetType();
    for (const Member& m : members) {
        // Get reports a failed lookup in the outcome and does not stop the loop, so one run lists
        // all members that are missing or differ.
        Outcome got = type.Get(&object, m.name);
        EXPECT_TRUE(got.Ok()) << type.Name() << "." << m.name << ": " << got.error;
        EXPECT_EQ(got.value, m.value) << type.Name() << "." << m.name << " reads " << got.value.ToString();
    }
}

void WriteMembers(Object& object, const std::vector<Member>& members) {
    for (const Member& m : members) {
        // Goes through the registry and not the C++ field, so a refused write shows here with the
        // member's name and the reason.
        Outcome set = object.GetType().Set(&object, m.name, m.value);
        EXPECT_TRUE(set.Ok()) << object.GetType().Name() << "." << m.name << ": " << set.error;
    }
}

using DataCenterTest = SessionTestDir;

// The names are what scripts look up, so they are spelled as registered, Acount and NikeName
// included. Correcting a spelling in the registration would break these lookups and the scripts
// that use them.
TEST_F(DataCenterTest, StartsFromTheInitialValuesUnderTheirScriptNames) {
    FreshDataCenter store;
    ExpectMembers(store, {
                             {"lobbyGS", Value()},
                             {"battleGS", Value()},
                             {"Version", ""},
                             {"ServerIP", ""},
                             {"ServerPort", 0},
                             {"iOSPurchase", false},
                             {"Androidwww", ""},
                             {"Ioswww", ""},
                             {"Pcwww", ""},
                             {"HotfixUrlHead", ""},
                             {"OtherAddress", ""},
                             {"NeedHotfix", false},
                             {"UseHotfixFromIDE", false},
                             {"NeedClearCache", false},
                             {"Token", 0},
                             {"BattleStatus", 0},
                             {"GameStatus", 0},
                             {"CurLoginType", -1},
                             {"DontDestroyGameMain", false},
                             {"isSharing", false},
                             {"matchData", Value()},
                             {"curSubGameName", ""},
                             {"curSubGameKindID", 0},
                             {"curSubGameType", 0},
                             {"preLoadedKillMode", false},
                             {"cp", 0},
                         });
    // A static member belongs to no object, so it is read with a null one.
    EXPECT_EQ(TypeNamed("DataCenter").Get(nullptr, "Subgame_Base_MsgID_Area").value, Value(50000));

    // Create makes a new record, so values that other suites left in the shared player do not
    // matter. The temporary lives until the whole call has ended.
    ExpectMembers(*TypeNamed("PlayerData").Create(), {
                                                         {"Acount", ""},      {"AcountID", 0},
                                                         {"PassWord", ""},    {"UID", ""},
                                                         {"PlayerID", 0},     {"Invitation", 0},
                                                         {"HeadImgUrl", ""},  {"NikeName", ""},
                                                         {"Sex", 0},          {"Diamond", 0},
                                                         {"Money", 0},        {"Lv", 0},
                                                         {"Exp", 0},          {"Vip", 0},
                                                         {"GameNumber", 0},   {"WinNumber", 0},
                                                         {"Voucher", 0},      {"RechargeTimes", 0},
                                                         {"InviteCode", 0},   {"LoginIP", ""},
                                                         {"RegisterDate", 0}, {"PlayerRegisterIp", ""},
                                                     });
    ExpectMembers(*TypeNamed("NoticeData").Create(), {{"popupData", Value()}, {"rollingData", Value()}});
}

TEST_F(DataCenterTest, ShareInviteIsFormedOnceFromTheInitialBaseAddress) {
    FreshDataCenter store;
    // An assertion that leaves the test, because back() on an empty string is undefined.
    ASSERT_FALSE(store.payURL.empty());
    EXPECT_EQ(store.payURL.back(), '/') << "request paths are appended to it";
    EXPECT_EQ(store.shareInvite, store.payURL + "share/bindings?uid=0");

    const std::string invite = store.shareInvite;
    // The invite was formed when the store was created. Moving the base address afterwards must
    // change payURL alone, so a script that wants a matching invite has to write shareInvite
    // itself.
    ASSERT_TRUE(store.GetType().Set(&store, "payURL", Value("https://elsewhere.test/")).Ok());
    EXPECT_EQ(store.payURL, "https://elsewhere.test/");
    EXPECT_EQ(store.shareInvite, invite);
}

TEST_F(DataCenterTest, ScriptsWriteAndReadEveryMemberByName) {
    auto socket = GameSocket::New();
    const Value connection(socket);
    Value match = Value::MakeMap({{"room", Value(12)}});
    // The numbers are picked to show a member that is too narrow. Token gets 2^40, which needs
    // more than 32 bits, and GameStatus gets 4000000000, which is above the signed 32-bit maximum
    // of 2147483647 but fits an unsigned one.
    std::vector<Member> storeValues = {
        {"payURL", "http://a.test/"},
        {"shareInvite", "http://a.test/s"},
        {"lobbyGS", connection},
        {"battleGS", connection},
        {"Version", "1.2.3"},
        {"ServerIP", "10.0.0.1"},
        {"ServerPort", 8000},
        {"iOSPurchase", true},
        {"Androidwww", "a/"},
        {"Ioswww", "i/"},
        {"Pcwww", "p/"},
        {"HotfixUrlHead", "h"},
        {"OtherAddress", "o"},
        {"NeedHotfix", true},
        {"UseHotfixFromIDE", true},
        {"NeedClearCache", true},
        {"Token", int64_t{1} << 40},
        {"BattleStatus", -3},
        {"GameStatus", int64_t{4000000000}},
        {"CurLoginType", 2},
        {"DontDestroyGameMain", true},
        {"isSharing", true},
        {"matchData", match},
        {"curSubGameName", "niuniu"},
        {"curSubGameKindID", 10},
        {"curSubGameType", int64_t{4000000000}},
        {"preLoadedKillMode", true},
        {"cp", 9},
    };
    FreshDataCenter store;
    // All members are written before the first is read back, so a name bound to another member's
    // storage shows up wherever the two values differ.
    WriteMembers(store, storeValues);
    ExpectMembers(store, storeValues);
    // These read the C++ fields themselves, since a write and read by name alone could agree
    // without reaching them.
    EXPECT_EQ(store.lobbyGS, socket);
    EXPECT_EQ(store.Token, int64_t{1} << 40);
    EXPECT_EQ(store.GameStatus, 4000000000u);

    // Members of like kind get neighbouring but different values, such as 4000000000 for Lv,
    // 4000000001 for Exp and 4000000002 for Vip, so that two swapped names cannot pass.
    std::vector<Member> playerValues = {
        {"Acount", "dev-1"},
        {"AcountID", int64_t{1} << 40},
        {"PassWord", "pw"},
        {"UID", "dev-1"},
        {"PlayerID", int64_t{1} << 41},
        {"Invitation", int64_t{1} << 42},
        {"HeadImgUrl", "http://h"},
        {"NikeName", "张三"},
        {"Sex", 2},
        {"Diamond", int64_t{-5}},
        {"Money", int64_t{1} << 50},
        {"Lv", int64_t{4000000000}},
        {"Exp", int64_t{4000000001}},
        {"Vip", int64_t{4000000002}},
        {"GameNumber", 100},
        {"WinNumber", 50},
        {"Voucher", int64_t{1} << 60},
        {"RechargeTimes", int64_t{4000000003}},
        {"InviteCode", int64_t{4000000004}},
        {"LoginIP", "1.2.3.4"},
        {"RegisterDate", int64_t{1700000000}},
        {"PlayerRegisterIp", "5.6.7.8"},
    };
    auto player = TypeNamed("PlayerData").Create();
    WriteMembers(*player, playerValues);
    ExpectMembers(*player, playerValues);

    // Both fractions are powers of two and exact in binary, so they compare equal even after being
    // held in a narrower floating type.
    std::vector<Member> audioValues = {{"BGMVolume", 0.25}, {"SEVolume", 0.5}};
    auto audio = TypeNamed("SystemData").Create();
    WriteMembers(*audio, audioValues);
    ExpectMembers(*audio, audioValues);

    Value notices = Value::MakeList({Value::MakeMap({{"n_content", Value("hi")}})});
    std::vector<Member> noticeValues = {{"popupData", notices}, {"rollingData", notices}};
    auto noticeStore = TypeNamed("NoticeData").Create();
    WriteMembers(*noticeStore, noticeValues);
    ExpectMembers(*noticeStore, noticeValues);
}

// Each write fails for its own reason: text for a number, a negative for an unsigned member, a
// number too wide for an int, and a number where a socket belongs. The middle two must not be cut
// to fit: the low 32 bits of 2^40 are 0, which would turn the login type from -1, none chosen,
// into 0, guest login.
TEST_F(DataCenterTest, ValuesOfTheWrongKindOrRangeAreRefusedAndLeaveTheMember) {
    FreshDataCenter store;
    const TypeInfo& type = store.GetType();
    EXPECT_FALSE(type.Set(&store, "ServerPort", Value("8000")).Ok());
    EXPECT_FALSE(type.Set(&store, "GameStatus", Value(-1)).Ok());
    EXPECT_FALSE(type.Set(&store, "CurLoginType", Value(int64_t{1} << 40)).Ok());
    EXPECT_FALSE(type.Set(&store, "lobbyGS", Value(5)).Ok());
    EXPECT_EQ(store.ServerPort, 0);
    EXPECT_EQ(store.GameStatus, 0u);
    EXPECT_EQ(store.CurLoginType, -1);
    EXPECT_EQ(store.lobbyGS, nullptr);
}

TEST_F(DataCenterTest, OneStoreAndOneOfEachRecordForTheProcess) {
    const TypeInfo& type = TypeNamed("DataCenter");
    EXPECT_FALSE(type.CanCreate()) << "scripts cannot make a second store";

    // GetIns is a function in C++ but a static member to scripts, so it is read and not called.
    Outcome ins = type.Get(nullptr, "GetIns");
    ASSERT_TRUE(ins.Ok()) << ins.error;
    EXPECT_EQ(ins.value.AsObject(), DataCenter::GetIns().get());
    EXPECT_EQ(DataCenter::GetIns(), DataCenter::GetIns());

    // What a script writes through the registry is what the shell reads.
    DataCenter& store = *DataCenter::GetIns();
    // Adding one to the present value makes sure that the write changes something, whatever an
    // earlier suite left. If the write is refused the test leaves at once, with nothing to put
    // back.
    const int cp = store.cp;
    ASSERT_TRUE(type.Set(ins.value.AsObject(), "cp", Value(cp + 1)).Ok());
    EXPECT_EQ(store.cp, cp + 1);
    store.cp = cp;

    const std::vector<std::pair<const char*, const Object*>> records = {
        {"PlayerData", DataCenter::PlayerData().get()},
        {"NoticeData", DataCenter::NoticeData().get()},
        {"SystemData", DataCenter::SystemData().get()},
    };
    for (const auto& [name, record] : records) {
        Outcome got = type.Get(nullptr, name);
        ASSERT_TRUE(got.Ok()) << name << ": " << got.error;
        // Scripts must get the shared record itself and not a copy, which the pointer comparison
        // below confirms.
        ASSERT_TRUE(got.value.IsRecord()) << name;
        EXPECT_EQ(got.value.AsObject(), record) << name;
        EXPECT_EQ(got.value.AsObject()->GetType().Name(), name);
    }

    PlayerData& player = *DataCenter::PlayerData();
    // The player is shared by the whole process, so its id is kept and put back at the end of the
    // test.
    const int64_t id = player.PlayerID;
    ASSERT_TRUE(TypeNamed("PlayerData").Set(&player, "PlayerID", Value(int64_t{77})).Ok());
    EXPECT_EQ(DataCenter::PlayerData()->PlayerID, 77);
    player.PlayerID = id;
}

TEST_F(DataCenterTest, VolumesStartAtFullWhateverTheSettingsHold) {
    // Values other than 1 are stored and the settings reopened, so a record that took its volumes
    // from them would start at 0.25 and 0.5.
    ASSERT_TRUE(SettingKeys::BGMVolume.Set(0.25f));
    ASSERT_TRUE(SettingKeys::SEVolume.Set(0.5f));
    ReopenSettings();

    SystemData audio;
    EXPECT_EQ(audio.BGMVolume, 1.0f) << "the audio manager loads the stored volumes, not the record";
    EXPECT_EQ(audio.SEVolume, 1.0f);
    EXPECT_EQ(SettingKeys::BGMVolume.Get(), 0.25f) << "and the record's creation leaves them stored";
}

}  // namespace
}  // namespace cs::test

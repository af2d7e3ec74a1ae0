/*
 * Plays a login through on a screen built in a test engine and judges it by the messages it sends,
 * the shared session store and the state of its widgets. A click records the login type and asks
 * for a connection; the connected message then makes the screen send its login request or, for an
 * account login, open the panel. Supervisor stands in for the connection side, and Take hands over
 * what the recorder caught since the last look. The fixture sets the shared store to known values
 * before each test, and Step moves the frames that timers and fades wait for.
 */
#include "session/Login.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GodGame.h"
#include "core/MM.h"
#include "engine/Device.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/TypeInfo.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "schedule/LogCapture.h"
#include "schedule/TimeInvokeMgr.h"
#include "session/DataCenter.h"
#include "session/PlayerData.h"
#include "session/SignInWithAppleBtnLogin.h"
#include "support/EngineFixture.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kArea = "GameInvokeArea";
constexpr const char* kConnected = "GameInvokeAreaGameInvokeLoginConnectedServer";
constexpr const char* kForbidden = "GameInvokeAreaForbiddenController";
// Expected lines have the form the recorder writes: event, instruction and described value, parted
// by spaces. A message without a value ends in nil.
const std::string kConnect = "GameInvokeArea GameInvokeAreaConnectServer nil";
const std::string kShutDown = "GameInvokeArea GameInvokeAreaGameInvoke_ShutDown nil";
const std::string kAgreementTip = "PopWin PopWinTipPopWin [\"请查看并同意用户协议！\", nil]";

// The kind sent is not the login type in the store: type 0 (guest) sends 3, type 1 (WeChat) sends
// 0 and type 2 (account) sends 1.
std::string LoginRequest(int kind) {
    return "GameInvokeArea GameInvokeAreaLoginRequest " + std::to_string(kind);
}

// A value with nil and strings told apart: nil, 3, "text", [a, b].
std::string Describe(const Value& v) {
    if (v.IsNil()) return "nil";
    if (v.IsString()) return "\"" + v.AsString() + "\"";
    if (!v.IsList()) return v.ToString();
    std::string s = "[";
    // Items go through the same function, so nil and text stay distinct inside a list too, as in
    // the agreement tip.
    for (size_t i = 0; i < v.AsList().size(); ++i) s += (i ? ", " : "") + Describe(v.AsList()[i]);
    return s + "]";
}

// Reaches the screen's fields by their registered names. A failed ASSERT leaves only this helper;
// the test that called it goes on with the failure recorded.
void SetField(Object& object, const char* name, const Value& value) {
    const Outcome set = object.GetType().Set(&object, name, value);
    ASSERT_TRUE(set.Ok()) << name << ": " << set.error;
}

Value Get(const Object& object, const char* name) {
    const Outcome got = object.GetType().Get(&object, name);
    EXPECT_TRUE(got.Ok()) << name << ": " << got.error;
    return got.value;
}

// Keeps the order given, which matters where the screen tells its references apart by position.
Value Refs(std::initializer_list<const Object*> objects) {
    List items;
    for (const Object* o : objects) items.emplace_back(o);
    return Value::MakeList(std::move(items));
}

// The login fields of the shared profile.
struct Profile {
    std::string acount, uid, nikeName, passWord;
    int sex = 0;
    bool operator==(const Profile&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Profile& p) {
        // Lets a failed comparison print the profile in readable form.
        return os << p.acount << "/" << p.uid << "/" << p.nikeName << "/" << p.passWord << "/" << p.sex;
    }
};

Profile ProfileOf(const PlayerData& p) {
    return {p.Acount, p.UID, p.NikeName, p.PassWord, p.Sex};
}

void SetProfile(PlayerData& p, const Profile& values) {
    p.Acount = values.acount;
    p.UID = values.uid;
    p.NikeName = values.nikeName;
    p.PassWord = values.passWord;
    p.Sex = values.sex;
}

// Differs in each field from what the logins here write (sex is 1 or 2 there), so even one stray
// write shows.
const Profile kUntouched{"before", "before", "before", "before", 9};

// A wired login screen with the timer manager, and a recorder of every
// "GameInvokeArea" and "PopWin" message sent. The shared session store is
// put back after each test.
class LoginTest : public EngineTest {
protected:
    // The bus is cleared before the recorders register, or they would be lost. The shared values
    // are saved before they are overwritten, for the destructor to put back.
    LoginTest() {
        MM::ResetForTests();
        DataCenter& store = *DataCenter::GetIns();
        _savedType = store.CurLoginType;
        _savedVersion = store.Version;
        _savedProfile = ProfileOf(*DataCenter::PlayerData());
        _savedHead = DataCenter::PlayerData()->HeadImgUrl;
        store.CurLoginType = -1;
        store.Version = "1.2.3";
        SetProfile(*DataCenter::PlayerData(), kUntouched);
        engine->SetActiveScene(engine->CreateScene("Login"));
        engine->CreateObject("GodGame").AddComponent<TimeInvokeMgr>();
        for (const std::string event : {"GameInvokeArea", "PopWin"}) {
            // The event name is captured by value because the loop variable is gone by the time a
            // message arrives.
            MM::RegEvent(
                "Test.LoginRecorder", event,
                [this, event](std::shared_ptr<MMMsgObj> msg, int) {
                    sent.push_back(event + " " + msg->nInstructions + " " + Describe(msg->nValue));
                },
                0);
        }
    }
    // The engine goes first, so the screen's components are torn down before the bus is cleared
    // and the shared values are put back. In the other order, a component that writes on its way
    // out could spoil the restored values.
    ~LoginTest() override {
        engine.reset();
        MM::ResetForTests();
        DataCenter& store = *DataCenter::GetIns();
        store.CurLoginType = _savedType;
        store.Version = _savedVersion;
        SetProfile(*DataCenter::PlayerData(), _savedProfile);
        DataCenter::PlayerData()->HeadImgUrl = _savedHead;
    }

    // The pointers are borrowed from the engine and dangle once the screen's object is destroyed.
    struct Screen {
        Login* login;
        std::vector<Button*> buttons;  // two login-choice buttons, then one further login button
        SceneObject* accountPanel;
        SceneObject* agreementPanel;
        CanvasGroup* accountAlpha;
        Toggle* agreement;
        Text* version;
    };

    // Builds the screen and runs its first frame (Start).
    Screen MakeScreen(const std::string& name = "LoginScreen") {
        // The name is a parameter because the sex of a preset account is derived from it.
        SceneObject& root = engine->CreateObject(name);
        auto& guest = engine->CreateObject("Guest", &root).AddComponent<Button>();
        auto& account = engine->CreateObject("Account", &root).AddComponent<Button>();
        auto& wechat = engine->CreateObject("Wechat", &root).AddComponent<Button>();
        SceneObject& accountPanel = engine->CreateObject("AccountPanel", &root);
        auto& alpha = accountPanel.AddComponent<CanvasGroup>();
        SceneObject& agreementPanel = engine->CreateObject("AgreementPanel", &root);
        auto& toggle = engine->CreateObject("Agreement", &root).AddComponent<Toggle>();
        auto& version = engine->CreateObject("Version", &root).AddComponent<Text>();
        Login& login = root.AddComponent<Login>();
        // The buttons are split over two lists on purpose: enabling and disabling must reach both.
        SetField(login, "_loginButton", Refs({&guest, &account}));
        SetField(login, "_xhLoginBtn", Refs({&wechat}));
        // The account panel comes first and the agreement panel second; swapping them would make
        // the screen open the wrong one.
        SetField(login, "_secondPanel", Refs({&accountPanel, &agreementPanel}));
        SetField(login, "_canvasG", Refs({&alpha}));
        SetField(login, "_yHXYToggle", Value(&toggle));
        SetField(login, "_versionText", Value(&version));
        // The fields are wired before this frame, since Start already uses the toggle, the panels
        // and the version text.
        Step(1, 0.02);
        return {&login,  {&guest, &account, &wechat}, &accountPanel, &agreementPanel, &alpha, &toggle,
                &version};
    }

    // A message from the connection supervisor; the recorder's copy of it is dropped.
    void Supervisor(const std::string& instruction, const Value& value = {}) {
        // The recorder runs within this call, so the message itself is in the list by the next
        // line. It is removed by its event and instruction, and what the screen sent in answer
        // stays for Take.
        GodGame::SendMessage(kArea, instruction, value, 0, "", 10);
        std::erase_if(sent,
                      [&](const std::string& s) { return s.rfind(kArea + (" " + instruction), 0) == 0; });
    }

    // Empties the list as it returns it, so each check sees only what was sent since the one
    // before.
    std::vector<std::string> Take() { return std::exchange(sent, {}); }

    static std::vector<bool> Interactable(const Screen& screen) {
        std::vector<bool> flags;
        for (const Button* b : screen.buttons) flags.push_back(b->GetInteractable());
        return flags;
    }

    static int LoginType() { return DataCenter::GetIns()->CurLoginType; }

    std::vector<std::string> sent;

private:
    int _savedType = -1;
    std::string _savedVersion;
    Profile _savedProfile;
    std::string _savedHead;
};

const std::vector<bool> kEnabled{true, true, true};
const std::vector<bool> kDisabled{false, false, false};

TEST_F(LoginTest, StartResetsTheScreenAndShowsTheVersion) {
    // The picture address and the frame rate are set to other values first, so that the reset to
    // an empty address and to 60 can be seen.
    DataCenter::PlayerData()->HeadImgUrl = "http://head";
    engine->SetTargetFrameRate(30);
    Screen screen = MakeScreen();
    EXPECT_EQ(screen.version->GetText(), "版本号:1.2.3");
    EXPECT_TRUE(screen.agreement->IsOn());
    EXPECT_FALSE(screen.accountPanel->IsActiveSelf());
    EXPECT_FALSE(screen.agreementPanel->IsActiveSelf());
    EXPECT_EQ(screen.accountAlpha->GetAlpha(), 0.0f);
    EXPECT_EQ(Interactable(screen), kEnabled);
    EXPECT_EQ(DataCenter::PlayerData()->HeadImgUrl, "");
    EXPECT_EQ(engine->GetTime().targetFrameRate, 60);
    EXPECT_EQ(Get(*screen.login, "_wachatLoginDelayTime"), Value(10.0f));
    EXPECT_THAT(Take(), IsEmpty());
}

TEST_F(LoginTest, AgreementGateStopsEveryWayInUntilAccepted) {
    struct Case {
        const char* name;
        void (Login::*click)();
        const char* logLine;
    };
    const Case cases[] = {
        {"guest", &Login::YKLoginClick, "游客登录..."},
        {"wechat", &Login::WXLoginClick, "微信登录..."},
        {"account", &Login::ZHLoginClick, "账号登录..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The accepted click at the end of the round before left its login type in the store.
        DataCenter::GetIns()->CurLoginType = -1;
        Screen screen = MakeScreen();
        screen.agreement->SetIsOn(false);
        // Disables the buttons first, so that finding them enabled afterwards proves the refused
        // click turned them on again.
        Supervisor(kForbidden, false);
        LogCapture log;
        (screen.login->*c.click)();
        EXPECT_THAT(Take(), ElementsAre(kAgreementTip));
        EXPECT_EQ(LoginType(), -1);
        EXPECT_EQ(Interactable(screen), kEnabled);
        EXPECT_THAT(log.Of(LogType::Log), IsEmpty());

        screen.login->BtnOpenYHXYClick();
        EXPECT_TRUE(screen.agreementPanel->IsActiveSelf());
        screen.login->BtnAgreeYHXYClick();
        EXPECT_TRUE(screen.agreement->IsOn());
        EXPECT_FALSE(screen.agreementPanel->IsActiveSelf());
        (screen.login->*c.click)();
        EXPECT_THAT(log.Of(LogType::Log), ElementsAre(c.logLine));
        Take();
        // The next round builds a new screen, and a leftover one would still answer the bus
        // messages.
        engine->DestroyImmediate(&screen.login->GetSceneObject());
    }
}

TEST_F(LoginTest, GuestLoginFillsTheProfileAndSendsItsKindOnlyOnceConnected) {
    Screen screen = MakeScreen();
    screen.login->YKLoginClick();
    EXPECT_THAT(Take(), ElementsAre(kConnect));
    EXPECT_EQ(LoginType(), 0);
    EXPECT_EQ(Interactable(screen), kDisabled);
    // The click alone must leave the profile as it was; the device data goes in when the
    // connection is up.
    EXPECT_EQ(ProfileOf(*DataCenter::PlayerData()), kUntouched);

    Supervisor(kConnected);
    const std::string id = Device::DeviceUniqueIdentifier();
    const std::string name = Device::DeviceName();
    // A device name containing '<' is treated as a placeholder and the model takes its place, so
    // the expected nickname depends on the machine that runs the test.
    const std::string nick = name.find('<') == std::string::npos ? name : Device::DeviceModel();
    EXPECT_EQ(ProfileOf(*DataCenter::PlayerData()), (Profile{id, id, nick, id, 1}));
    EXPECT_THAT(Take(), ElementsAre(LoginRequest(3)));
}

// Needs no screen, since the fill is a static function on a record of the test's own. The '<'
// counts anywhere in the name, as \"a<b\" shows, and an empty id returns false with the record
// unchanged.
TEST(LoginGuestProfile, TakesTheDeviceFactsAndRefusesAMissingId) {
    struct Case {
        const char* id;
        const char* name;
        const char* model;
        bool filled;
        Profile expected;
    };
    const Case cases[] = {
        {"d1", "Anna's phone", "Pixel 7", true, {"d1", "d1", "Anna's phone", "d1", 1}},
        {"d1", "<unknown>", "Pixel 7", true, {"d1", "d1", "Pixel 7", "d1", 1}},
        {"d1", "a<b", "SM-G991B", true, {"d1", "d1", "SM-G991B", "d1", 1}},
        {"", "Anna's phone", "Pixel 7", false, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerData player;
        SetProfile(player, kUntouched);
        EXPECT_EQ(Login::FillGuestProfile(player, c.id, c.name, c.model), c.filled);
        EXPECT_EQ(ProfileOf(player), c.expected);
    }
}

TEST_F(LoginTest, ConnectedWithoutAKnownLoginTypeDoesNothing) {
    Screen screen = MakeScreen();
    // The known types are 0, 1 and 2, so these are the unset value, the first one past the end and
    // one far outside.
    for (const int type : {-1, 3, 99}) {
        SCOPED_TRACE(type);
        DataCenter::GetIns()->CurLoginType = type;
        Supervisor(kConnected);
        EXPECT_THAT(Take(), IsEmpty());
        EXPECT_EQ(ProfileOf(*DataCenter::PlayerData()), kUntouched);
        EXPECT_FALSE(screen.accountPanel->IsActiveSelf());
    }
}

TEST_F(LoginTest, WechatLoginSendsKindZeroOnceConnected) {
    // The returned struct is a temporary, but the login it points to belongs to the engine and
    // lives on.
    MakeScreen().login->AutoWechatLogin();
    EXPECT_THAT(Take(), ElementsAre(kConnect));
    EXPECT_EQ(LoginType(), 1);
    Supervisor(kConnected);
    EXPECT_THAT(Take(), ElementsAre(LoginRequest(0)));
    EXPECT_EQ(ProfileOf(*DataCenter::PlayerData()), kUntouched);
}

TEST_F(LoginTest, AccountLoginOpensThePanelAndSendsOnlyOnAPresetChoice) {
    Screen screen = MakeScreen();
    screen.login->ZHLoginClick();
    EXPECT_THAT(Take(), ElementsAre(kConnect));
    EXPECT_EQ(LoginType(), 2);
    // Unlike a guest login, the account login leaves the buttons enabled, because the user still
    // has to choose an account.
    EXPECT_EQ(Interactable(screen), kEnabled);

    Supervisor(kConnected);
    EXPECT_TRUE(screen.accountPanel->IsActiveSelf());
    EXPECT_EQ(screen.accountAlpha->GetAlpha(), 1.0f);
    EXPECT_THAT(Take(), IsEmpty());
    EXPECT_EQ(ProfileOf(*DataCenter::PlayerData()), kUntouched);

    // The index counts from 0 and the names from 1, so 3 gives dev04. The sex is 2 because the
    // name \"LoginScreen\" hashes to an even number.
    screen.login->ZHLoginBtnChoose(3);
    EXPECT_THAT(Take(), ElementsAre(LoginRequest(1)));
    EXPECT_EQ(ProfileOf(*DataCenter::PlayerData()), (Profile{"dev04", "dev04", "dev04", "cardsalon-dev", 2}));
    EXPECT_EQ(Get(*screen.login, "btnIndex"), Value(3));
    EXPECT_EQ(Interactable(screen), kDisabled);
}

TEST_F(LoginTest, PresetChoiceUsesTheEntryOrTheFallbackPassword) {
    struct Case {
        uint32_t index;
        const char* account;
        const char* password;
    };
    // Eight presets are built in, so 7 is the last and 8 the first one past the end. An index
    // outside gives an empty account with the fallback password, and UINT32_MAX must not wrap
    // round to a valid entry.
    const Case defaults[] = {
        {0, "dev01", "cardsalon-dev"},
        {7, "dev08", "cardsalon-dev"},
        {8, "", "cardsalon-dev"},
        {UINT32_MAX, "", "cardsalon-dev"},
    };
    Screen screen = MakeScreen();
    for (const Case& c : defaults) {
        SCOPED_TRACE(c.index);
        screen.login->ZHLoginBtnChoose(c.index);
        EXPECT_EQ(DataCenter::PlayerData()->Acount, c.account);
        EXPECT_EQ(DataCenter::PlayerData()->NikeName, c.account);
        EXPECT_EQ(DataCenter::PlayerData()->PassWord, c.password);
    }

    // A scene's own setting: an entry without a password takes the fallback too.
    List presets{Value::MakeMap({{"account", Value("qa1")}, {"password", Value("pw1")}}),
                 Value::MakeMap({{"account", Value("qa2")}})};
    SetField(*screen.login, "_presetAccounts", Value::MakeList(std::move(presets)));
    SetField(*screen.login, "_fallbackPassword", Value("fallback"));
    // The scene's list replaces the built-in one, so with two entries index 2 is already past the
    // end.
    const Case custom[] = {{0, "qa1", "pw1"}, {1, "qa2", "fallback"}, {2, "", "fallback"}};
    for (const Case& c : custom) {
        SCOPED_TRACE(c.index);
        screen.login->ZHLoginBtnChoose(c.index);
        EXPECT_EQ(DataCenter::PlayerData()->Acount, c.account);
        EXPECT_EQ(DataCenter::PlayerData()->PassWord, c.password);
    }
    // Four choices from the first table and three from the second make seven requests, so an index
    // outside the list sends one as well.
    EXPECT_EQ(Take(), std::vector<std::string>(7, LoginRequest(1)));
}

// Pins the 32-bit hash to fixed results, because the sex of a preset account hangs on its low bit
// and sign. An empty name gives the FNV start value 0x811c9dc5, which reads as -2128831035 when
// signed.
TEST(LoginNameHash, IsFnv1aReadAsSigned) {
    struct Case {
        const char* name;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0x811c9dc5u},       {"a", 0xe40c292cu},    {"foobar", 0xbf9cf968u},
        {"Login1", 0x288a5659u}, {"登录", 0xbad2af27u},  // UTF-8 bytes above 0x7f count as unsigned
    };
    for (const Case& c : cases) EXPECT_EQ(Login::NameHash(c.name), static_cast<int32_t>(c.hash)) << c.name;
}

TEST_F(LoginTest, PresetSexFollowsTheHashOfTheObjectName) {
    struct Case {
        const char* name;
        int sex;
    };
    // Odd and positive; even and positive; odd and negative.
    const Case cases[] = {{"Login1", 1}, {"Login2", 2}, {"Canvas", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen = MakeScreen(c.name);
        screen.login->ZHLoginBtnChoose(0);
        EXPECT_EQ(DataCenter::PlayerData()->Sex, c.sex);
        engine->DestroyImmediate(&screen.login->GetSceneObject());
    }
}

TEST_F(LoginTest, ClosingTheAccountPanelFadesInTenStepsOnTheFrameClock) {
    struct Case {
        double dt;
        int framesPerStep;
    };
    // A step takes 0.02 s, so at 0.01 s per frame it needs two frames. The second case would fail
    // if the fade counted frames instead of time.
    for (const Case c : {Case{0.02, 1}, Case{0.01, 2}}) {
        SCOPED_TRACE(c.dt);
        Screen screen = MakeScreen();
        screen.accountPanel->SetActive(true);
        screen.accountAlpha->SetAlpha(1);

        screen.login->BtnCloseZHLoginPanel();
        // The first step is taken within the close call itself, before another frame runs.
        EXPECT_NEAR(screen.accountAlpha->GetAlpha(), 0.9f, 1e-5);
        for (int step = 2; step <= 9; ++step) {
            Step(c.framesPerStep, c.dt);
            EXPECT_NEAR(screen.accountAlpha->GetAlpha(), 1.0f - 0.1f * step, 1e-5) << "step " << step;
        }
        EXPECT_TRUE(screen.accountPanel->IsActiveSelf());
        EXPECT_THAT(Take(), IsEmpty());

        // The tenth step reaches exactly 0, hides the panel and only then sends the shutdown, so
        // the connection is kept while the fade is still visible.
        Step(c.framesPerStep, c.dt);
        EXPECT_EQ(screen.accountAlpha->GetAlpha(), 0.0f);
        EXPECT_FALSE(screen.accountPanel->IsActiveSelf());
        EXPECT_THAT(Take(), ElementsAre(kShutDown));
        // More frames must bring no second shutdown, and the timer entry kept under the login's
        // instance id must be gone.
        Step(10, c.dt);
        EXPECT_THAT(Take(), IsEmpty());
        EXPECT_FALSE(TimeInvokeMgr::ins()->GetRoot().contains(screen.login->GetInstanceID()));
        engine->DestroyImmediate(&screen.login->GetSceneObject());
    }
}

TEST_F(LoginTest, WithoutATimerManagerTheAccountPanelClosesAtOnce) {
    Screen screen = MakeScreen();
    // With no manager to run the fade, the close has to do all its work within the call; no frame
    // is stepped before the checks.
    engine->DestroyImmediate(&TimeInvokeMgr::ins()->GetSceneObject());
    screen.accountPanel->SetActive(true);
    screen.accountAlpha->SetAlpha(1);
    screen.login->BtnCloseZHLoginPanel();
    EXPECT_EQ(screen.accountAlpha->GetAlpha(), 0.0f);
    EXPECT_FALSE(screen.accountPanel->IsActiveSelf());
    EXPECT_THAT(Take(), ElementsAre(kShutDown));
}

TEST_F(LoginTest, ForbiddenControllerSetsBothButtonLists) {
    Screen screen = MakeScreen();
    Supervisor(kForbidden, false);
    EXPECT_EQ(Interactable(screen), kDisabled);
    // Starts after the valid message, so the single warning counted below belongs to the value of
    // the wrong kind.
    LogCapture log;
    Supervisor(kForbidden, 1);  // not a bool: ignored
    EXPECT_EQ(Interactable(screen), kDisabled);
    EXPECT_EQ(log.Of(LogType::Warning).size(), 1u);
    Supervisor(kForbidden, true);
    EXPECT_EQ(Interactable(screen), kEnabled);
}

TEST_F(LoginTest, WechatWaitEndsAfterItsTimeOutOrOnReset) {
    Screen screen = MakeScreen();
    SetField(*screen.login, "_wachatLoginStatus", true);
    Supervisor(kForbidden, false);
    // Nineteen frames of 0.5 s make 9.5 s, just short of the wait of 10 s; the next frame reaches
    // it. Since 0.5 is exact in binary, the sum carries no rounding error.
    Step(19, 0.5);
    EXPECT_EQ(Get(*screen.login, "_wachatLoginStatus"), Value(true));
    EXPECT_EQ(Interactable(screen), kDisabled);
    Step(1, 0.5);
    EXPECT_EQ(Get(*screen.login, "_wachatLoginStatus"), Value(false));
    EXPECT_EQ(Get(*screen.login, "_wachatLoginDelayTime"), Value(10.0f));
    EXPECT_EQ(Interactable(screen), kEnabled);

    SetField(*screen.login, "_wachatLoginStatus", true);
    SetField(*screen.login, "_forbiddenWechatCallback", true);
    Supervisor(kForbidden, false);
    // Uses up 1.5 s of the wait, so the check for 10 shows that the reset restores the full time
    // and does not merely end the wait.
    Step(3, 0.5);
    screen.login->ResetStatus();
    EXPECT_EQ(Get(*screen.login, "_wachatLoginStatus"), Value(false));
    EXPECT_EQ(Get(*screen.login, "_forbiddenWechatCallback"), Value(false));
    EXPECT_EQ(Get(*screen.login, "_wachatLoginDelayTime"), Value(10.0f));
    EXPECT_EQ(Interactable(screen), kEnabled);
}

TEST_F(LoginTest, DestroyedScreenLeavesTheBusAndStopsItsFade) {
    Screen screen = MakeScreen();
    const int64_t key = screen.login->GetInstanceID();
    screen.accountAlpha->SetAlpha(1);
    screen.login->BtnCloseZHLoginPanel();
    // Makes sure the fade is really pending; otherwise its absence after the destruction would
    // prove nothing.
    ASSERT_TRUE(TimeInvokeMgr::ins()->GetRoot().contains(key));
    engine->Destroy(&screen.login->GetSceneObject());
    // Destroy is carried out with the frame, so one has to run before the timer entry can be gone.
    Step(1, 0.02);
    EXPECT_FALSE(TimeInvokeMgr::ins()->GetRoot().contains(key));
    // Guest type, for which a screen still on the bus would fill the profile and send a request.
    // The twenty frames that follow outlast the nine steps left in the fade.
    DataCenter::GetIns()->CurLoginType = 0;
    Supervisor(kConnected);
    Step(20, 0.02);
    EXPECT_THAT(Take(), IsEmpty());
    EXPECT_EQ(ProfileOf(*DataCenter::PlayerData()), kUntouched);
}

TEST_F(LoginTest, UnwiredScreenKeepsTheGateShutAndClosesAtOnce) {
    // No field is wired, so each call below meets a missing widget and has to pass over it. A
    // missing toggle counts as an agreement not accepted.
    Login& login = engine->CreateObject("Bare").AddComponent<Login>();
    Step(1, 0.02);
    login.YKLoginClick();
    login.ZHLoginClick();
    EXPECT_THAT(Take(), ElementsAre(kAgreementTip, kAgreementTip));
    EXPECT_EQ(LoginType(), -1);
    login.BtnAgreeYHXYClick();
    login.BtnOpenYHXYClick();
    login.CloseSecondPanel();
    // Account type, whose answer to the connected message is to open a panel; with none wired,
    // nothing is shown or sent. The close then sends the shutdown at once, having nothing to fade.
    DataCenter::GetIns()->CurLoginType = 2;
    Supervisor(kConnected);
    login.BtnCloseZHLoginPanel();
    EXPECT_THAT(Take(), ElementsAre(kShutDown));
}

TEST_F(LoginTest, AppleSignInButtonHidesOnlyOnCloseSignBtn) {
    SceneObject& button = engine->CreateObject("SignInWithApple");
    button.AddComponent<SignInWithAppleBtnLogin>();
    // The first message has the right event but another instruction, the second the right
    // instruction on another event. The button must ignore both, and only the pair together hides
    // it.
    GodGame::SendMessage("SignInWithAppleBtnLoginEventName", "Other", Value(), 0, "", 10);
    GodGame::SendMessage(kArea, "CloseSignBtn", Value(), 0, "", 10);
    EXPECT_TRUE(button.IsActiveSelf());
    GodGame::SendMessage("SignInWithAppleBtnLoginEventName", "CloseSignBtn", Value(), 0, "", 10);
    EXPECT_FALSE(button.IsActiveSelf());
}

}  // namespace
}  // namespace cs::test

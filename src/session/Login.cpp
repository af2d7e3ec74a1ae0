/*
 * Runs the login screen, from button click to login request. A click checks the agreement; guest
 * and account clicks then store the login type in DataCenter and ask over the message bus for a
 * server connection. When the bus reports the connection, OnLoginConnectedServer uses the stored
 * type to send the request or, for an account login, to open the panel whose buttons send it.
 * WeChat login joins this path in AutoWechatLogin. Bus and timer callbacks hold a Handle to the
 * component, and OnDestroy removes both.
 */
#include "session/Login.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "audio/AudioMgr.h"
#include "core/GameEvents.h"
#include "core/GodGame.h"
#include "core/MM.h"
#include "core/MMMsgObj.h"
#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "schedule/TimeInvokeMgr.h"
#include "session/DataCenter.h"
#include "session/PlayerData.h"

namespace cs {

namespace {

// Login types (DataCenter.CurLoginType) and the login-request kind each sends.
constexpr int kGuestType = 0;
constexpr int kWechatType = 1;
constexpr int kAccountType = 2;
// Request kinds are numbered differently from login types: guest is type 0 but kind 3, WeChat type
// 1 but kind 0, account type 2 but kind 1. One must not be sent in place of the other.
constexpr int kGuestRequest = 3;
constexpr int kWechatRequest = 0;
constexpr int kAccountRequest = 1;

constexpr const char* kAgreementTip = "请查看并同意用户协议！";
constexpr const char* kVersionPrefix = "版本号:";
constexpr int kFrameRate = 60;

// The account panel fades out by this much at once and then every period.
constexpr float kFadeStep = 0.1f;
// Serves as both the first delay and the period. From alpha 1 the fade takes about ten steps, the
// first at once and the others by timer, so at best some 0.18 seconds.
constexpr float kFadeSeconds = 0.02f;
constexpr const char* kFadeInvokeId = "CloseZHLoginPanel";

// Keys of a preset-account entry.
constexpr const char* kAccountKey = "account";
constexpr const char* kPasswordKey = "password";
// Developer defaults: dev01 … dev08, all with the development password.
constexpr int kPresetCount = 8;
constexpr const char* kDevPassword = "cardsalon-dev";

// Sound effect 1 of the audio manager, the login buttons' sound. A screen without an audio
// manager stays silent, and a failing sound never stops the login.
void PlayButtonSound() {
    AudioMgr* audio = AudioMgr::ins();
    if (!audio) return;
    try {
        audio->SEPlay(1);
    } catch (const std::exception& e) {
        Log::Warning(fmt::format("Login: sound effect 1 not played: {}", e.what()));
    }
}

// Posts an instruction to the area that Login itself listens on; instructions without a payload
// carry an empty Value.
void SendGameInvoke(const std::string& instruction, const Value& value = {}) {
    GodGame::SendMessage(GameEvents::GameInvoke_Area, instruction, value, 0, "", 10);
}

}  // namespace

// The 32-bit FNV-1a hash, which gives the same result for the same name on every run and platform,
// unlike std::hash. The unsigned arithmetic wraps by definition, and the final cast may give a
// negative number: an empty name returns -2128831035.
int32_t Login::NameHash(std::string_view name) {
    uint32_t hash = 2166136261u;
    for (const char c : name) {
        // Without the cast, a byte above 127, as in UTF-8 text, could be sign-extended where char
        // is signed and would alter the upper bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return static_cast<int32_t>(hash);
}

bool Login::FillGuestProfile(PlayerData& player, const std::string& deviceId, const std::string& deviceName,
                             const std::string& deviceModel) {
    // Tested before the first write, so a refused profile leaves the player record as it was.
    if (deviceId.empty()) return false;
    player.Acount = deviceId;
    player.UID = deviceId;
    // A device name containing '<', for instance "<unknown>", is replaced by the model.
    player.NikeName = deviceName.find('<') == std::string::npos ? deviceName : deviceModel;
    player.Sex = 1;
    player.PassWord = deviceId;
    return true;
}

Login::Login() : _fallbackPassword(kDevPassword) {
    // Names count from 1 but the list from 0, so index 0 is dev01 and index 7 is dev08.
    for (int i = 1; i <= kPresetCount; ++i)
        _presetAccounts.push_back({{kAccountKey, fmt::format("dev{:02}", i)}, {kPasswordKey, kDevPassword}});
}

void Login::Awake() {
    // The registration may fire after the component has gone; the handle then gives null and the
    // message is ignored, where a captured this would dangle.
    const Handle<Login> self(this);
    MM::RegEvent(
        ClazzName, GameEvents::GameInvoke_Area,
        [self](std::shared_ptr<MMMsgObj> msg, int id) {
            if (Login* login = self.Get()) login->ReceiveMessage(msg, id);
        },
        0);
}

void Login::OnDestroy() {
    MM::RemoveEvent(ClazzName);
    // Stops by owner id alone, without naming an invoke, and so covers a fade still in progress.
    if (TimeInvokeMgr* timers = TimeInvokeMgr::ins()) timers->StopInvoke(GetInstanceID());
}

// Puts the screen into its starting state: panels hidden, agreement ticked, buttons usable. With
// the box ticked here, AgreementAccepted passes unless the user clears it.
void Login::Start() {
    _wachatLoginDelayTime = _wechatLoginTimeOut;
    _forbiddenWechatCallback = false;
    DataCenter::PlayerData()->HeadImgUrl = "";
    CloseSecondPanel();
    ButtonInteractable(false);
    if (Toggle* agreement = _yHXYToggle.Get()) agreement->SetIsOn(true);
    Engine::Current().SetTargetFrameRate(kFrameRate);
    ButtonInteractable(true);
    if (Text* version = _versionText.Get()) version->SetText(kVersionPrefix + DataCenter::GetIns()->Version);
}

void Login::Update() {
    // The WeChat wait; only the platform bridge starts one.
    if (!_wachatLoginStatus) return;
    _wachatLoginDelayTime -= static_cast<float>(Engine::Current().GetTime().deltaTime);
    // EndWechatWait clears the status flag and refills the delay, so an expired wait ends once and
    // the next one starts with the full time.
    if (_wachatLoginDelayTime <= 0) EndWechatWait();
}

void Login::ReceiveMessage(const std::shared_ptr<MMMsgObj>& msg, int) {
    if (!msg) return;
    if (msg->nInstructions == GameEvents::GameInvoke_Forbidden_Controller) {
        // The kind is checked before AsBool; a wrong payload is logged and leaves the buttons as
        // they are. Instructions other than the two named here are ignored.
        if (msg->nValue.IsBool()) {
            ButtonInteractable(msg->nValue.AsBool());
        } else {
            Log::Warning(fmt::format("Login: {} needs a bool value, got {}; ignored", msg->nInstructions,
                                     Value::KindName(msg->nValue.GetKind())));
        }
    } else if (msg->nInstructions == GameEvents::GameInvoke_Login_Connected_Server) {
        OnLoginConnectedServer();
    }
}

void Login::OnLoginConnectedServer() {
    switch (DataCenter::GetIns()->CurLoginType) {
        case kGuestType:
            // The guest profile is made from the device alone, so a device without an identifier
            // cannot continue. The buttons are given back because YKLoginClick disabled them.
            if (!FillGuestProfile(*DataCenter::PlayerData(), Device::DeviceUniqueIdentifier(),
                                  Device::DeviceName(), Device::DeviceModel())) {
                Log::Error("Login: the device has no unique identifier; guest login stopped");
                ButtonInteractable(true);
                return;
            }
            SendGameInvoke(GameEvents::GameInvoke_Login_Request, kGuestRequest);
            break;
        case kWechatType:
            // Unlike the guest case, nothing is written to the player record here.
            SendGameInvoke(GameEvents::GameInvoke_Login_Request, kWechatRequest);
            break;
        case kAccountType:
            // No request goes out yet: it waits until ZHLoginBtnChoose knows which account was
            // picked.
            OpenAccountPanel();
            break;
        default:  // no login chosen yet
            break;
    }
}

// More than a query: on refusal it also posts the tip and enables the buttons, so callers just
// return.
bool Login::AgreementAccepted() {
    // A screen without its checkbox has no way to accept, so the gate stays shut.
    const Toggle* agreement = _yHXYToggle.Get();
    if (agreement && agreement->IsOn()) return true;
    GodGame::SendMessage(GameEvents::PopWin_Area, GameEvents::PopWin_Tip,
                         Value::MakeList({Value(kAgreementTip), Value()}), 0, "", 10);
    ButtonInteractable(true);
    return false;
}

void Login::YKLoginClick() {
    if (!AgreementAccepted()) return;
    PlayButtonSound();
    Log::Info("游客登录...");
    ButtonInteractable(false);
    // Must be stored before the connect message is sent, because the answer is handled according
    // to this value.
    DataCenter::GetIns()->CurLoginType = kGuestType;
    SendGameInvoke(GameEvents::GameInvoke_Connect_Server);
}

void Login::WXLoginClick() {
    if (!AgreementAccepted()) return;
    PlayButtonSound();
    // The authorisation itself is the platform bridge's; it comes back through AutoWechatLogin.
    Log::Info("微信登录...");
}

void Login::ZHLoginClick() {
    if (!AgreementAccepted()) return;
    PlayButtonSound();
    Log::Info("账号登录...");
    // The buttons are not disabled here; ZHLoginBtnChoose does that once an account is picked.
    DataCenter::GetIns()->CurLoginType = kAccountType;
    SendGameInvoke(GameEvents::GameInvoke_Connect_Server);
}

// The second half of WeChat login. WXLoginClick stops after the agreement check and the sound, so
// the type is stored and the connection requested here.
void Login::AutoWechatLogin() {
    DataCenter::GetIns()->CurLoginType = kWechatType;
    SendGameInvoke(GameEvents::GameInvoke_Connect_Server);
}

void Login::ZHLoginBtnChoose(uint32_t index) {
    PlayButtonSound();
    ButtonInteractable(false);
    btnIndex = index;
    // An index with no entry (outside 0–7 with the defaults) gets an empty account and the fallback password.
    std::string account;
    // Starts from the fallback and is overwritten only if the entry has a password, so an entry
    // with just an account still gets one.
    std::string password = _fallbackPassword;
    if (index < _presetAccounts.size()) {
        const auto& entry = _presetAccounts[index];
        if (auto it = entry.find(kAccountKey); it != entry.end()) account = it->second;
        if (auto it = entry.find(kPasswordKey); it != entry.end()) password = it->second;
    }
    PlayerData& player = *DataCenter::PlayerData();
    player.Acount = account;
    player.UID = account;
    // The account is moved out last, after the two copies above have been made from it.
    player.NikeName = std::move(account);
    player.PassWord = std::move(password);
    const int32_t hash = NameHash(GetSceneObject().GetName());
    // A positive odd hash gives 1, anything else 2: 7 gives 1, while 8, 0 and -7 give 2. It
    // depends on the name of this scene object and not on the index, so all presets on one screen
    // get the same value.
    player.Sex = hash > 0 && hash % 2 == 1 ? 1 : 2;
    SendGameInvoke(GameEvents::GameInvoke_Login_Request, kAccountRequest);
}

void Login::OpenAccountPanel() {
    // Closing leaves the alpha at 0, so it has to be restored or the reactivated panel would stay
    // invisible.
    if (CanvasGroup* alpha = AccountPanelAlpha()) alpha->SetAlpha(1);
    if (SceneObject* panel = SecondPanel(0)) panel->SetActive(true);
}

void Login::BtnCloseZHLoginPanel() {
    // The first step runs at once. False means that the panel has already closed and no timer is
    // needed.
    if (!FadeAccountPanel()) return;
    TimeInvokeMgr* timers = TimeInvokeMgr::ins();
    if (!timers) {
        // Nothing would run the later steps: close at once rather than stay half faded.
        Log::Warning("Login: no TimeInvokeMgr; the account panel closes without fading");
        FinishAccountPanelClose();
        return;
    }
    const Handle<Login> self(this);
    timers->StartInvoke(
        Value(GetInstanceID()), kFadeInvokeId, kFadeSeconds, kFadeSeconds,
        [self](const ListPtr&) {
            // The result can be ignored here, as the closing step stops this timer itself.
            if (Login* login = self.Get()) login->FadeAccountPanel();
        },
        nullptr);
}

// Does one fade step and returns whether more are needed. From 0.5 it sets 0.4 and returns true;
// from 0.05 the next value would be negative, so it closes the panel and returns false.
bool Login::FadeAccountPanel() {
    // Without its alpha the panel has nothing to fade and closes at once.
    CanvasGroup* group = AccountPanelAlpha();
    const float alpha = group ? group->GetAlpha() - kFadeStep : 0.0f;
    if (alpha > 0) {
        // group cannot be null here: without one, alpha is 0 and the branch is not taken.
        group->SetAlpha(alpha);
        return true;
    }
    FinishAccountPanelClose();
    return false;
}

// The common end of the faded and the immediate close. It writes 0 itself because the last step
// does not store its result, and the stop also runs when no timer was started.
void Login::FinishAccountPanelClose() {
    if (CanvasGroup* group = AccountPanelAlpha()) group->SetAlpha(0);
    if (TimeInvokeMgr* timers = TimeInvokeMgr::ins()) timers->StopInvoke(GetInstanceID(), kFadeInvokeId);
    if (SceneObject* panel = SecondPanel(0)) panel->SetActive(false);
    SendGameInvoke(GameEvents::GameInvoke_ShutDown);
}

void Login::BtnOpenYHXYClick() {
    if (SceneObject* panel = SecondPanel(1)) panel->SetActive(true);
}

void Login::BtnAgreeYHXYClick() {
    if (Toggle* agreement = _yHXYToggle.Get()) agreement->SetIsOn(true);
    // Agreeing ticks the box and then closes; closing by itself leaves the tick unchanged.
    BtnCloseYHXYClick();
}

void Login::BtnCloseYHXYClick() {
    if (SceneObject* panel = SecondPanel(1)) panel->SetActive(false);
}

// Also enables the buttons, through EndWechatWait, whether or not a wait was running.
void Login::ResetStatus() {
    EndWechatWait();
    _forbiddenWechatCallback = false;
}

void Login::EndWechatWait() {
    _wachatLoginStatus = false;
    _wachatLoginDelayTime = _wechatLoginTimeOut;
    ButtonInteractable(true);
}

void Login::ButtonInteractable(bool value) {
    // Iterates over pointers so that the two lists are not copied. Handles whose button is gone
    // are skipped.
    for (const auto* list : {&_loginButton, &_xhLoginBtn})
        for (const Handle<Button>& button : *list)
            if (Button* b = button.Get()) b->SetInteractable(value);
}

// Hides the panels without a fade and, unlike FinishAccountPanelClose, posts no
// GameInvoke_ShutDown.
void Login::CloseSecondPanel() {
    for (const Handle<CanvasGroup>& group : _canvasG)
        if (CanvasGroup* g = group.Get()) g->SetAlpha(0);
    for (const Handle<SceneObject>& panel : _secondPanel)
        if (SceneObject* p = panel.Get()) p->SetActive(false);
}

SceneObject* Login::SecondPanel(size_t index) const {
    // An index outside the list gives null, as does a lost reference, so a screen set up without
    // this panel skips the action.
    return index < _secondPanel.size() ? _secondPanel[index].Get() : nullptr;
}

CanvasGroup* Login::AccountPanelAlpha() const {
    return _canvasG.empty() ? nullptr : _canvasG[0].Get();
}

CS_REFLECT(Login, "Login", "The login screen's controller: guest, account and WeChat login") {
    t.Base<Component>();
    t.Field("_loginButton", &Login::_loginButton);
    t.Field("_xhLoginBtn", &Login::_xhLoginBtn);
    t.Field("_secondPanel", &Login::_secondPanel)
        .Doc("[0] the account-login panel, [1] the user-agreement panel");
    t.Field("_canvasG", &Login::_canvasG).Doc("[0] the alpha of the account-login panel");
    t.Field("_sencedBtn", &Login::_sencedBtn).Doc("Scene reference; no behaviour of the screen uses it");
    t.Field("_yHXYToggle", &Login::_yHXYToggle);
    t.Field("_versionText", &Login::_versionText);
    t.Field("btnIndex", &Login::btnIndex);
    t.Field("_secondIndex", &Login::_secondIndex).Doc("Scene value; no behaviour of the screen uses it");
    t.Field("_wechatLoginTimeOut", &Login::_wechatLoginTimeOut);
    t.Field("_wachatLoginDelayTime", &Login::_wachatLoginDelayTime);
    t.Field("_wachatLoginStatus", &Login::_wachatLoginStatus)
        .Doc("Set only by the platform bridge: a WeChat wait is running");
    t.Field("_forbiddenWechatCallback", &Login::_forbiddenWechatCallback);
    t.Field("_presetAccounts", &Login::_presetAccounts)
        .Doc(
            "Developer setting: the preset accounts of the account panel, by index, each {\"account\": name, "
            "\"password\": secret}. Passwords are never logged.");
    t.Field("_fallbackPassword", &Login::_fallbackPassword)
        .Doc("The password for an index with no preset entry (or an entry without one)");
    // The same name is the key under which Awake registers on the bus and OnDestroy unregisters.
    t.StaticProperty("ClazzName", [] { return Login::ClazzName; });
    t.Method("ReceiveMessage", &Login::ReceiveMessage).Doc("Bus handler for \"GameInvokeArea\"");
    t.Method("YKLoginClick", &Login::YKLoginClick).Doc("Bound to the screen's buttons");
    t.Method("WXLoginClick", &Login::WXLoginClick);
    t.Method("ZHLoginClick", &Login::ZHLoginClick);
    t.Method("ZHLoginBtnChoose", &Login::ZHLoginBtnChoose).Args({"index"});
    t.Method("BtnCloseZHLoginPanel", &Login::BtnCloseZHLoginPanel);
    t.Method("BtnOpenYHXYClick", &Login::BtnOpenYHXYClick);
    t.Method("BtnAgreeYHXYClick", &Login::BtnAgreeYHXYClick);
    t.Method("BtnCloseYHXYClick", &Login::BtnCloseYHXYClick);
    t.Method("AutoWechatLogin", &Login::AutoWechatLogin);
    t.Method("ResetStatus", &Login::ResetStatus);
    t.Method("ButtonInteractable", &Login::ButtonInteractable).Args({"value"});
    t.Method("CloseSecondPanel", &Login::CloseSecondPanel);
}

}  // namespace cs

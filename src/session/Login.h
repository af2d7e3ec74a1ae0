#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/GameEventsOwnerNames.h"
#include "engine/Component.h"

namespace cs {

class Button;
class CanvasGroup;
class MMMsgObj;
class PlayerData;
class SceneObject;
class Text;
class Toggle;

// The controller of the login screen: guest, account (preset accounts) and
// WeChat login, each gated by the user-agreement checkbox. It never touches
// the socket: it records the login type in DataCenter.CurLoginType, asks the
// lobby connection supervisor to connect over the bus ("GameInvokeArea"),
// and once the supervisor reports the connection fills the account fields of
// PlayerData and sends the login request of its kind. One per login scene;
// every reference is scene-supplied and may be missing. Main thread only.
class Login final : public Component {
    CS_OBJECT(Login)

    // Owner name of its bus registration.
    static inline const std::string& ClazzName = bus_names::Login::ClazzName;

    // 32-bit FNV-1a over the UTF-8 bytes, read as a signed 32-bit int. A
    // preset-account login gets Sex 1 when the hash of the login object's
    // name is odd and positive, else 2.
    static int32_t NameHash(std::string_view name);

    // Fills the guest profile from the device facts: account, UID and
    // password = the device id, nickname = the device name, or the model when
    // the name contains "<". An empty device id would put every such device
    // on one shared guest account: false, and the profile is left alone.
    static bool FillGuestProfile(PlayerData& player, const std::string& deviceId,
                                 const std::string& deviceName, const std::string& deviceModel);

    Login();

    // Bus handler for "GameInvokeArea".
    void ReceiveMessage(const std::shared_ptr<MMMsgObj>& msg, int id);

    // Bound to the screen's buttons.
    void YKLoginClick();
    void WXLoginClick();
    void ZHLoginClick();
    void ZHLoginBtnChoose(uint32_t index);
    void BtnCloseZHLoginPanel();
    void BtnOpenYHXYClick();
    void BtnAgreeYHXYClick();
    void BtnCloseYHXYClick();

    // For other callers.
    void AutoWechatLogin();
    void ResetStatus();
    void ButtonInteractable(bool value);
    void CloseSecondPanel();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    // The agreement gate: false (after the tip) when the checkbox is not ticked.
    bool AgreementAccepted();
    void OnLoginConnectedServer();
    void OpenAccountPanel();
    // One step of the account panel's fade-out: true while it goes on.
    bool FadeAccountPanel();
    // Alpha 0, fade stopped, panel hidden, connection shut-down requested.
    void FinishAccountPanelClose();
    void EndWechatWait();
    SceneObject* SecondPanel(size_t index) const;
    CanvasGroup* AccountPanelAlpha() const;

    std::vector<Handle<Button>> _loginButton;
    std::vector<Handle<Button>> _xhLoginBtn;
    // [0] the account-login panel, [1] the user-agreement panel.
    std::vector<Handle<SceneObject>> _secondPanel;
    // [0] the alpha of the account-login panel.
    std::vector<Handle<CanvasGroup>> _canvasG;
    // Scene reference; no behaviour of the screen uses it.
    std::vector<Handle<Button>> _sencedBtn;
    Handle<Toggle> _yHXYToggle;
    Handle<Text> _versionText;
    uint32_t btnIndex = 0;
    // Scene value; no behaviour of the screen uses it.
    int _secondIndex = 0;
    float _wechatLoginTimeOut = 10;
    float _wachatLoginDelayTime = 20;
    // Set only by the platform bridge: a WeChat wait is running.
    bool _wachatLoginStatus = false;
    bool _forbiddenWechatCallback = false;
    // Developer setting: the preset accounts of the account panel, by index,
    // each {"account": name, "password": secret}. Passwords are never logged.
    std::vector<std::map<std::string, std::string>> _presetAccounts;
    // The password for an index with no preset entry (or an entry without one).
    std::string _fallbackPassword;
};

}  // namespace cs

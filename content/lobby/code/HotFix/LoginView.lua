-- The login scene's view: binds the scene's buttons to the native Login
-- controller on the same object (scene files cannot bind listeners) and
-- labels the preset-account buttons with the preset account names.
local LoginView = class("HotFix.LoginView")

-- Button paths under the login canvas, and the Login operation each one calls.
LoginView.Buttons = {
    {"LoginPanel/GuestButton", "YKLoginClick"},
    {"LoginPanel/AccountButton", "ZHLoginClick"},
    {"LoginPanel/WeChatButton", "WXLoginClick"},
    {"LoginPanel/AgreementLink", "BtnOpenYHXYClick"},
    {"AgreementPanel/AgreeButton", "BtnAgreeYHXYClick"},
    {"AgreementPanel/CloseButton", "BtnCloseYHXYClick"},
    {"AccountPanel/CloseButton", "BtnCloseZHLoginPanel"},
}
LoginView.PresetButton = "AccountPanel/Accounts/Account"
LoginView.PresetCount = 8

function LoginView.AddMonoScript(go)
    return LoginView.New(go)
end

function LoginView:ctor(go)
    local login = go:GetComponent(Login)
    if login == nil then
        Log.Error("login view: no Login component on " .. go.name)
        return
    end
    for _, entry in ipairs(LoginView.Buttons) do
        local method = entry[2]
        LoginView.Bind(go, entry[1], function() login[method](login) end)
    end
    local presets = login._presetAccounts
    for i = 0, LoginView.PresetCount - 1 do
        local path = LoginView.PresetButton .. i
        LoginView.Bind(go, path, function() login:ZHLoginBtnChoose(i) end)
        local preset = presets[i + 1]
        local label = go:Find(path .. "/Label")
        label = label and label:GetComponent(Text)
        if label ~= nil then label.text = preset and preset.account or "" end
    end
end

function LoginView.Bind(go, path, action)
    local object = go:Find(path)
    local button = object and object:GetComponent(Button)
    if button == nil then
        Log.Warning("login view: no button at " .. path)
        return
    end
    button.onClick:AddListener(action)
end

return LoginView

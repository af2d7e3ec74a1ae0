-- The lobby scene's view: shows the player's name, id, coins and diamonds
-- from PlayerData and the client version from DataCenter.
local LobbyView = class("HotFix.LobbyView")

-- The view of the lobby scene loaded last, refreshed after a new login.
LobbyView.Ins = nil
-- What the lobby tells the player on entry: a run-light notice (one pass) and a top tip.
LobbyView.Notice = "系统公告：欢迎来到 CardSalon 大厅，祝您游戏愉快！"
LobbyView.Welcome = "登录成功，欢迎你，"

function LobbyView.AddMonoScript(go)
    local view = LobbyView.New(go)
    LobbyView.Ins = view
    view:Refresh()
    -- The lobby's own track (from SoundScene); the login screen's fades out first.
    if AudioMgr.ins then AudioMgr.ins:BGPlay("GameBGM") end
    view:Greet()
    return view
end

function LobbyView:ctor(go)
    self.root = go
end

function LobbyView:Refresh()
    if not IsAlive(self.root) then return end
    local player = DataCenter.PlayerData
    self:SetText("Profile/NameText", player.NikeName)
    self:SetText("Profile/IdText", "ID: " .. player.PlayerID)
    self:SetText("Profile/CoinsText", "金币: " .. player.Money)
    self:SetText("Profile/DiamondsText", "钻石: " .. player.Diamond)
    self:SetText("VersionText", "版本号:" .. DataCenter.GetIns.Version)
end

-- The entry's popups, through the popup layer's bus area.
function LobbyView:Greet()
    local area = GameEvents.PopWin_Area
    GodGame.SendMessage(area, GameEvents.PopWin_Run_Light_Tips, {LobbyView.Notice, 1}, 0, "", 10)
    local welcome = LobbyView.Welcome .. DataCenter.PlayerData.NikeName
    GodGame.SendMessage(area, GameEvents.PopWin_TopTips_Show, {welcome, 0}, 0, "", 10)
end

function LobbyView:SetText(path, text)
    local object = self.root:Find(path)
    local label = object and object:GetComponent(Text)
    if label == nil then
        Log.Warning("lobby view: no text at " .. path)
        return
    end
    label.text = text
end

return LobbyView

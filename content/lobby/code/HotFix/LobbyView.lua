-- The lobby scene's view: shows the player's name, id, coins and diamonds
-- from PlayerData and the client version from DataCenter.
local LobbyView = class("HotFix.LobbyView")

-- The view of the lobby scene loaded last, refreshed after a new login.
LobbyView.Ins = nil

function LobbyView.AddMonoScript(go)
    local view = LobbyView.New(go)
    LobbyView.Ins = view
    view:Refresh()
    -- The lobby's own track (from SoundScene); the login screen's fades out first.
    if AudioMgr.ins then AudioMgr.ins:BGPlay("GameBGM") end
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

-- The lobby scene's view: shows the player's name, id, coins and diamonds
-- from PlayerData and the client version from DataCenter, opens the
-- sub-games of its game tiles and the exchange store, and shows the
-- platform's notices (the rolling ones in the notice strip's marquee).
local ShopList = require("HotFix.ShopList")
local StoreView = require("HotFix.StoreView")

local LobbyView = class("HotFix.LobbyView")

-- The view of the lobby scene loaded last, refreshed after a new login.
LobbyView.Ins = nil
-- What the lobby tells the player on entry: a run-light notice (one pass) and a top tip.
LobbyView.Notice = "系统公告：欢迎来到 CardSalon 大厅，祝您游戏愉快！"
LobbyView.Welcome = "登录成功，欢迎你，"
-- The game tiles: the tile under the lobby canvas, the sub-game key it opens and the
-- sub-game's scene when the manifest names none (the application package's own).
LobbyView.Games = {{"GameList/Game101", 101, "101_doudizhu"}}
-- Owner name of the tiles' progress timers.
LobbyView.Owner = "HotFix.LobbyView"
-- Seconds between two looks at a download's progress.
LobbyView.ProgressPeriod = 0.1
-- The sub-game the lobby opened last: its bundles are closed once the lobby is back.
LobbyView.openedGame = nil
-- The bottom bar's button that opens the exchange store.
LobbyView.StoreButton = "BottomBar/Shop"
-- The first popup notice is shown on the first entry of the run only (not back from a game).
LobbyView.entered = false

function LobbyView.AddMonoScript(go)
    local view = LobbyView.New(go)
    LobbyView.Ins = view
    LobbyView.CloseGame()
    view:BindGames()
    view.store = StoreView.Bind(go, LobbyView.StoreButton)
    view.shop = ShopList.Bind(go)
    view:Refresh()
    -- The lobby's own track (from SoundScene); the login screen's fades out first.
    if AudioMgr.ins then AudioMgr.ins:BGPlay("GameBGM") end
    view:Greet()
    view:FetchNotices()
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

-- Both notice lists on every entry: the marquee of the notice strip (a RunLightText with
-- _loop) starts by itself once the rolling list is there and picks up each new list.
function LobbyView:FetchNotices()
    local tools = WebsiteTools.Ins
    if tools == nil then
        Log.Warning("lobby view: no WebsiteTools, no notices")
        return
    end
    local first = not LobbyView.entered
    LobbyView.entered = true
    tools:NoticePopup(function()
        if first then self:ShowPopupNotice() end
    end)
    tools:NoticeRolling()
end

-- The first popup notice in the popup layer's tip dialog; not once the player has left the
-- lobby or opened a game meanwhile.
function LobbyView:ShowPopupNotice()
    if self.opening or not IsAlive(self.root) or LobbyView.Ins ~= self then return end
    local notices = DataCenter.NoticeData.popupData
    local first = type(notices) == "table" and notices[1] or nil
    if type(first) ~= "table" then return end
    local text = tostring(first.content or "")
    if first.title ~= nil and first.title ~= "" then text = "【" .. tostring(first.title) .. "】" .. text end
    GodGame.SendMessage(GameEvents.PopWin_Area, GameEvents.PopWin_Tip, {text, nil}, 0, "", 10)
end

-- Back from a sub-game: its scene is gone, so its bundles can close.
function LobbyView.CloseGame()
    local kid = LobbyView.openedGame
    if kid == nil then return end
    LobbyView.openedGame = nil
    Log.Info("lobby: back from the sub-game " .. kid .. ", " .. SubGameLoader.UnloadSubGame(kid) .. " bundles closed")
end

function LobbyView:BindGames()
    for _, game in ipairs(LobbyView.Games) do
        local path, kid, scene = game[1], game[2], game[3]
        local object = self.root:Find(path)
        local button = object and object:GetComponent(Button)
        if button == nil then
            Log.Warning("lobby view: no game tile at " .. path)
        else
            button.onClick:AddListener(function() self:OpenGame(path .. "/Info", kid, scene) end)
        end
    end
end

-- A tile pressed: the sub-game's name from the manifest, its download with the progress on
-- the tile, then its scene; a failure's reason stays on the tile.
function LobbyView:OpenGame(info, kid, fallback)
    if self.opening then return end
    self.opening = true
    local manager = HotFixVarekILRT.Ins
    manager:HoldSubGameNameForKID(kid, function(name)
        local scene = name or fallback
        self:SetText(info, "下载中 0%")
        local timer = "Progress" .. kid
        TimeInvokeMgr.ins:StartInvoke(LobbyView.Owner, timer, LobbyView.ProgressPeriod, LobbyView.ProgressPeriod,
            function()
                local progress = manager:HoldSubGameLoadingProgress(kid)
                if progress >= 0 then self:SetText(info, string.format("下载中 %d%%", math.floor(progress * 100))) end
            end, nil)
        manager:LoadChildGame(kid, scene, function(k)
            TimeInvokeMgr.ins:StopInvoke(LobbyView.Owner, timer)
            self.opening = false
            local failure = manager:HoldSubGameLoadingFailure(k)
            if failure ~= "" then
                Log.Warning("lobby: the sub-game " .. k .. " did not load: " .. failure)
                self:SetText(info, "加载失败: " .. failure)
                return
            end
            LobbyView.openedGame = k
            Log.Info("lobby: opening the sub-game " .. k .. " in the scene " .. scene)
            if not SceneManager.LoadScene(scene) then
                LobbyView.CloseGame()
                self:SetText(info, "无法打开 " .. scene)
            end
        end)
    end)
end

function LobbyView:SetText(path, text)
    if not IsAlive(self.root) then return end
    local object = self.root:Find(path)
    local label = object and object:GetComponent(Text)
    if label == nil then
        Log.Warning("lobby view: no text at " .. path)
        return
    end
    label.text = text
end

return LobbyView

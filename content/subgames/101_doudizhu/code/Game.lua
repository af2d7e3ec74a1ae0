-- The sample sub-game's code (key 101), run by the scene "101_doudizhu": binds the
-- table's buttons. "出牌" plays the round: the result panel of the panel bundle shows
-- over the table; "退出" (and the panel's "继续游戏") go back to the lobby, which closes
-- this sub-game's bundles once it is shown again.
local Game = class("DouDiZhu.Game")

Game.kid = 101
Game.LobbyScene = "GameMain"
Game.ResultPanel = "ResultPanel"
-- The view of the table loaded last.
Game.Ins = nil

function Game.AddMonoScript(go)
    local game = Game.New(go)
    Game.Ins = game
    Log.Info("doudizhu: table ready under key " .. Game.kid)
    return game
end

function Game:ctor(go)
    self.root = go
    self.result = nil
    Game.Bind(go, "ExitButton", function() self:Back() end)
    Game.Bind(go, "Actions/Play", function() self:Play() end)
end

-- The round ends at once: the result panel shows, one copy at a time.
function Game:Play()
    if IsAlive(self.result) then return end
    local template = SubGameLoader.GetSubGameAsset(Game.kid, Game.ResultPanel)
    if template == nil then
        Log.Warning("doudizhu: no " .. Game.ResultPanel .. " in the panel bundle")
        return
    end
    self.result = SceneObject.Instantiate(template, self.root)
    self.result.name = Game.ResultPanel
    Game.Bind(self.result, "ContinueButton", function() self:Back() end)
end

function Game:Back()
    Log.Info("doudizhu: back to the lobby")
    if not SceneManager.LoadScene(Game.LobbyScene) then
        Log.Error("doudizhu: cannot load the scene " .. Game.LobbyScene)
    end
end

function Game.Bind(go, path, action)
    local object = go:Find(path)
    local button = object and object:GetComponent(Button)
    if button == nil then
        Log.Warning("doudizhu: no button at " .. path)
        return
    end
    button.onClick:AddListener(action)
end

return Game

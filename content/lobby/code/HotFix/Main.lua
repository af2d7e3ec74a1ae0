-- The sample lobby's entry point, started by the Start scene: it answers the
-- hot-update scene's hand-over by loading the scene the hand-over names.
local Main = class("HotFix.Main")

Main.name = "CardSalon sample lobby"
-- Owner name of its bus registration.
Main.Owner = "HotFix.Main"

function Main.Describe()
    return Main.name
end

-- The static entry of the Start scene's assistant.
function Main.Start()
    -- The Start scene may be loaded again: one registration, not two.
    MM.RemoveEvent(Main.Owner)
    MM.RegEvent(Main.Owner, GameEvents.Sys_Area, function(msg, id) Main.OnSystemArea(msg) end, 0)
    Main.StartMusic()
end

-- The lobby's music: the Start scene's track at once, and the extra tracks of "SoundScene"
-- (its BGMScene hands them to the audio manager and unloads the scene again).
function Main.StartMusic()
    local audio = AudioMgr.ins
    if not audio then
        Log.Warning("lobby: no audio manager, no music")
        return
    end
    audio:BGPlay("LobbyBGM")
    if not SceneManager.LoadScene("SoundScene", true) then Log.Warning("lobby: no SoundScene") end
end

-- "SystemAreaLoadScene" carries the list (scene name, 0, game key); the
-- scene replaces the loaded ones.
function Main.OnSystemArea(msg)
    if msg.nInstructions ~= GameEvents.Sys_LoadScene then return end
    local value = msg.nValue
    local scene = type(value) == "table" and value[1] or nil
    if type(scene) ~= "string" or scene == "" then
        Log.Warning("lobby: " .. GameEvents.Sys_LoadScene .. " without a scene name")
        return
    end
    Log.Info("lobby: loading the scene " .. scene)
    if not SceneManager.LoadScene(scene) then Log.Error("lobby: cannot load the scene " .. scene) end
end

return Main

-- The sample lobby's entry point, started by the Start scene: it answers the
-- hot-update scene's hand-over by loading the scene the hand-over names. The
-- login screen comes through the loading screen "Loading", whose native
-- `Loading` (started by its show animation) loads SoundScene and Start on top
-- and then the login scene in their place.
local Main = class("HotFix.Main")

Main.name = "CardSalon sample lobby"
-- Owner name of its bus registration.
Main.Owner = "HotFix.Main"
-- Scenes reached through another one: the login screen through the loading screen.
Main.Through = {Login = "Loading"}
-- Set once the lobby's music has started (the Start scene comes again with the loading screen).
Main.musicStarted = false

function Main.Describe()
    return Main.name
end

-- The static entry of the Start scene's assistant.
function Main.Start()
    -- The Start scene may be loaded again: one registration, not two.
    MM.RemoveEvent(Main.Owner)
    MM.RegEvent(Main.Owner, GameEvents.Sys_Area, function(msg, _id) Main.OnSystemArea(msg) end, 0)
    Main.StartMusic()
end

-- The lobby's music: the Start scene's track, once. The extra tracks come with "SoundScene",
-- which the loading screen loads (its BGMScene hands them to the audio manager).
function Main.StartMusic()
    if Main.musicStarted then return end
    local audio = AudioMgr.ins
    if not audio then
        Log.Warning("lobby: no audio manager, no music")
        return
    end
    Main.musicStarted = true
    audio:BGPlay("LobbyBGM")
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
    local through = Main.Through[scene]
    if through then
        Log.Info("lobby: loading the scene " .. scene .. " through " .. through)
        scene = through
    else
        Log.Info("lobby: loading the scene " .. scene)
    end
    if not SceneManager.LoadScene(scene) then Log.Error("lobby: cannot load the scene " .. scene) end
end

return Main

-- The sample lobby's entry point; the demo fills the lobby out.
local Main = {}

Main.name = "CardSalon sample lobby"

function Main.Describe()
    return Main.name
end

return Main

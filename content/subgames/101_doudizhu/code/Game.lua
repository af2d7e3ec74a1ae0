-- The sample sub-game's code (key 101).
local Game = {}

Game.kid = 101

return Game

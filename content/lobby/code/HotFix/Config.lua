-- Reads the game-server address of the sample lobby from the "ipconfig" table.
local Config = {}

Config.IP_COLUMN = 2
Config.PORT_COLUMN = 3

return Config

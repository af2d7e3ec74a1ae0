-- The game-server address of the sample lobby: the one the shell set in
-- DataCenter (from the root object's settings or the developer address
-- panel), else the local row of the "ipconfig" table.
local Config = {}

Config.TABLE = "ipconfig"
Config.LOCAL_ROW = 1
Config.IP_COLUMN = 2
Config.PORT_COLUMN = 3

-- The address and port to connect the lobby connection to.
function Config.GameServer()
    local dc = DataCenter.GetIns
    if dc.ServerIP ~= "" and dc.ServerPort > 0 then return dc.ServerIP, dc.ServerPort end
    local ip = ConfMgr.GetSearchData(Config.TABLE, Config.LOCAL_ROW, Config.IP_COLUMN)
    local port = math.tointeger(tonumber(ConfMgr.GetSearchData(Config.TABLE, Config.LOCAL_ROW, Config.PORT_COLUMN)))
    return ip, port or 0
end

return Config

-- The lobby connection supervisor. Bound to the Start scene's GameInvoke
-- object (which lives for the whole run) by its assistant, it reads its
-- settings from the native GameInvoke component and talks to the login
-- screen over the bus in "GameInvokeArea":
--   ConnectServer    -> connects DataCenter.lobbyGS, answers LoginConnectedServer
--   LoginRequest(k)  -> sends the LoginRequest of kind k with the PlayerData fields
--   GameInvoke_ShutDown -> shuts the connection down
-- and sends ForbiddenController (false while a login is in flight, true
-- when the login screen may be used again). An accepted login fills
-- PlayerData and opens the lobby scene. While connected it sends a
-- heartbeat every _heartDelayTime seconds; when the server closes the
-- connection, or (with _heartCheckSwitch) leaves a heartbeat unanswered for
-- _checkOutTimeDelta seconds, it reconnects silently and logs in again.
-- Socket callbacks reach it on the main thread (the script host queues them).
local Config = require("HotFix.Config")
local LobbyView = require("HotFix.LobbyView")
local Proto = require("HotFix.Proto")

local LobbyConnection = class("HotFix.LobbyConnection")

-- Owner name of its bus registration and of its timed invocations.
LobbyConnection.Owner = "HotFix.LobbyConnection"
LobbyConnection.LobbyScene = "GameMain"
-- Silent reconnects the socket refused at once are asked again this often, this many times.
LobbyConnection.RetryDelay = 2
LobbyConnection.RetryLimit = 10
-- Seconds a first connect may take before it counts as failed (an address that never answers).
LobbyConnection.ConnectTimeout = 10
-- The supervisor bound last, for scripts and tests.
LobbyConnection.Ins = nil

local Status = ConnectStatus
local Area = GameEvents.GameInvoke_Area

function LobbyConnection.AddMonoScript(go)
    -- The Start scene comes again with the loading screen: the supervisor of the first one,
    -- on its kept-alive GameInvoke, stays the lobby's connection.
    local current = LobbyConnection.Ins
    if current ~= nil and IsAlive(current.invoke) then
        return current
    end
    local supervisor = LobbyConnection.New(go)
    LobbyConnection.Ins = supervisor
    return supervisor
end

function LobbyConnection:ctor(go)
    self.invoke = go:GetComponent(GameInvoke)
    if self.invoke == nil then Log.Error("lobby connection: no GameInvoke component on " .. go.name) end
    -- idle, connecting, connected or reconnecting
    self.state = "idle"
    -- The kind of the login of this connection, sent again after a reconnect.
    self.loginKind = nil
    self.loggedIn = false
    self.inLobby = false
    self.awaitingHeartReply = false
    self.retries = 0
    self.heartbeatsSent = 0
    self.heartbeatReplies = 0
    self.reconnects = 0
end

function LobbyConnection:InitMMSys(_)
    MM.RemoveEvent(LobbyConnection.Owner)
    MM.RegEvent(LobbyConnection.Owner, Area, function(msg, _id) self:ReceiveMessage(msg) end, 0)
end

function LobbyConnection:ReceiveMessage(msg)
    local name = msg.nInstructions
    if name == GameEvents.GameInvoke_Connect_Server then
        self:Connect()
    elseif name == GameEvents.GameInvoke_Login_Request then
        local kind = msg.nValue
        if math.type(kind) ~= "integer" then
            Log.Warning("lobby connection: a login request without a kind")
            self:Forbid(true)
            return
        end
        self:SendLogin(kind)
    elseif name == GameEvents.GameInvoke_ShutDown then
        self:ShutDown()
    end
end

-- ---- Connection ----

function LobbyConnection:Socket()
    local dc = DataCenter.GetIns
    if dc.lobbyGS == nil then dc.lobbyGS = GameSocket.New() end
    return dc.lobbyGS
end

function LobbyConnection:Connect()
    if self.state == "connected" then
        GodGame.SendMessage(Area, GameEvents.GameInvoke_Login_Connected_Server, nil, 0, "", 10)
        return
    end
    if self.state ~= "idle" then return end
    local ip, port = Config.GameServer()
    if ip == "" or port <= 0 then
        Log.Error("lobby connection: no game-server address")
        self:Forbid(true)
        return
    end
    local socket = self:Socket()
    -- A failed or broken connection leaves its socket assigned; drop it first.
    socket:SocketShutdownMethod()
    self:SetState("connecting")
    if self.invoke then
        self.invoke.IP = ip
        self.invoke.Port = port
    end
    Log.Info("lobby connection: connecting to " .. ip .. ":" .. port)
    TimeInvokeMgr.ins:StartInvoke(LobbyConnection.Owner, "ConnectTimeout", LobbyConnection.ConnectTimeout, -1,
        function() self:ConnectTimedOut() end, nil)
    socket:Initialize(ip, port,
        function(status, err) self:OnConnectResult(status, err) end,
        function(packet) self:OnPacket(packet) end,
        function(line) Log.Info("GameSocket: " .. tostring(line)) end,
        true)
end

function LobbyConnection:SetState(state)
    self.state = state
    if self.invoke then self.invoke._connectting = state == "connecting" or state == "reconnecting" end
end

function LobbyConnection:OnConnectResult(status, err)
    if status == Status.Connected then
        if self.state ~= "connecting" then return end
        self:StopInvoke("ConnectTimeout")
        self:SetState("connected")
        Log.Info("lobby connection: connected")
        self:StartHeart()
        GodGame.SendMessage(Area, GameEvents.GameInvoke_Login_Connected_Server, nil, 0, "", 10)
    elseif status == Status.SilentReconnected then
        if self.state ~= "reconnecting" then return end
        self:SetState("connected")
        self.reconnects = self.reconnects + 1
        self:StopInvoke("Retry")
        Log.Info("lobby connection: reconnected")
        self:StartHeart()
        if self.loginKind ~= nil then self:SendLogin(self.loginKind) end
    elseif status == Status.ConnectFail then
        if self.state ~= "connecting" then return end
        self:ConnectFailed(tostring(err))
    elseif status == Status.ConnectBreak then
        if self.state ~= "connected" then return end
        Log.Warning("lobby connection: the server closed the connection")
        self:Reconnect()
    elseif status == Status.SilentReconnectFailRetry then
        if self.state ~= "reconnecting" then return end
        Log.Warning("lobby connection: reconnect failed: " .. tostring(err))
        self:RetryLater()
    elseif status == Status.SilentReconnectFailFinal then
        if self.state ~= "reconnecting" then return end
        self:GiveUp()
    end
end

function LobbyConnection:ConnectTimedOut()
    if self.state ~= "connecting" then return end
    self:Socket():SocketShutdownMethod()
    self:ConnectFailed("no answer in " .. LobbyConnection.ConnectTimeout .. " s")
end

-- The login screen gets its buttons back so that the player can try again.
function LobbyConnection:ConnectFailed(reason)
    Log.Warning("lobby connection: cannot connect: " .. reason)
    self:StopInvoke("ConnectTimeout")
    self:SetState("idle")
    self:Forbid(true)
end

-- Drops the connection and reconnects silently; the login follows once it is back.
function LobbyConnection:Reconnect()
    self:StopHeart()
    self.loggedIn = false
    self.retries = 0
    self:SetState("reconnecting")
    Log.Info("lobby connection: reconnecting")
    self:Socket():SilentReconnectServer()
end

-- The socket makes no further attempt after a refused one: ask again later, a bounded number of times.
function LobbyConnection:RetryLater()
    self.retries = self.retries + 1
    if self.retries > LobbyConnection.RetryLimit then
        self:GiveUp()
        return
    end
    TimeInvokeMgr.ins:StartInvoke(LobbyConnection.Owner, "Retry", LobbyConnection.RetryDelay, -1, function()
        if self.state == "reconnecting" then self:Socket():SilentReconnectServer() end
    end, nil)
end

function LobbyConnection:GiveUp()
    Log.Error("lobby connection: the game server cannot be reached; giving up")
    self:StopInvoke("Retry")
    self:SetState("idle")
    self.loginKind = nil
    self:Forbid(true)
end

function LobbyConnection:ShutDown()
    self:StopHeart()
    self:StopInvoke("Retry")
    self:StopInvoke("ConnectTimeout")
    self:SetState("idle")
    self.loginKind = nil
    self.loggedIn = false
    local socket = DataCenter.GetIns.lobbyGS
    if socket ~= nil then socket:SocketShutdownMethod() end
    Log.Info("lobby connection: shut down")
end

-- ---- Messages ----

function LobbyConnection:Send(message)
    self:Socket():SendSocket(message.command.main, message.command.sub, message:ToBytes())
end

function LobbyConnection:SendLogin(kind)
    if self.state ~= "connected" then
        Log.Warning("lobby connection: no connection for the login request")
        self:Forbid(true)
        return
    end
    local player = DataCenter.PlayerData
    local request = Proto.LoginRequest.New()
    request.kind = kind
    request.account = player.Acount
    request.password = player.PassWord
    request.uid = player.UID
    request.nick_name = player.NikeName
    request.sex = player.Sex
    request.version = DataCenter.GetIns.Version
    self.loginKind = kind
    self:Forbid(false)
    Log.Info("lobby connection: login request, kind " .. kind)
    self:Send(request)
end

-- The replies the supervisor reads, by the method that takes them.
local Replies = {{Proto.LoginReply, "OnLoginReply"}, {Proto.HeartbeatReply, "OnHeartReply"}}

function LobbyConnection:OnPacket(packet)
    local main, sub = packet.MainCommand, packet.SubCommand
    for _, reply in ipairs(Replies) do
        local message, method = reply[1], reply[2]
        if message.command.main == main and message.command.sub == sub then
            local ok, parsed = pcall(message.Parse, message, packet.Body)
            if not ok then
                Log.Warning("lobby connection: a malformed " .. main .. "/" .. sub .. " body: " .. tostring(parsed))
                return
            end
            self[method](self, parsed)
            return
        end
    end
    Log.Info("lobby connection: command " .. main .. "/" .. sub .. " not handled")
end

function LobbyConnection:OnLoginReply(reply)
    if reply.result ~= Proto.LoginResult.Accepted or reply.profile == nil or reply.profile.player_id == 0 then
        Log.Warning("lobby connection: login refused (" .. reply.result .. "): " .. reply.message)
        self.loginKind = nil
        self.loggedIn = false
        self:Forbid(true)
        return
    end
    self:FillPlayerData(reply.profile)
    self.loggedIn = true
    Log.Info("lobby connection: logged in as player " .. reply.profile.player_id)
    self:Forbid(true)
    if self.inLobby then
        if LobbyView.Ins then LobbyView.Ins:Refresh() end
        return
    end
    self.inLobby = true
    if not SceneManager.LoadScene(LobbyConnection.LobbyScene) then
        Log.Error("lobby connection: cannot load the scene " .. LobbyConnection.LobbyScene)
    end
end

function LobbyConnection:FillPlayerData(profile)
    local player = DataCenter.PlayerData
    player.PlayerID = profile.player_id
    player.NikeName = profile.nick_name
    player.Sex = profile.sex
    player.Money = profile.money
    player.Diamond = profile.diamond
    player.HeadImgUrl = profile.head_img_url
    player.Lv = profile.lv
    player.Vip = profile.vip
    player.LoginIP = profile.login_ip
    player.RegisterDate = profile.register_date
end

-- The login screen listens; the lobby has no login buttons to switch.
function LobbyConnection:Forbid(enabled)
    if self.inLobby then return end
    GodGame.SendMessage(Area, GameEvents.GameInvoke_Forbidden_Controller, enabled, 0, "", 10)
end

-- ---- Heartbeat ----

function LobbyConnection:StartHeart()
    local period = self.invoke and self.invoke._heartDelayTime or 10
    self.awaitingHeartReply = false
    TimeInvokeMgr.ins:StartInvoke(LobbyConnection.Owner, "Heart", period, period, function() self:SendHeart() end, nil)
end

function LobbyConnection:StopHeart()
    self:StopInvoke("Heart")
    self:StopInvoke("HeartCheck")
    self.awaitingHeartReply = false
end

function LobbyConnection:SendHeart()
    if self.state ~= "connected" then return end
    local heartbeat = Proto.Heartbeat.New()
    heartbeat.client_ticks = os.time() * 1000
    if self.invoke then self.invoke._heartSendTicks = heartbeat.client_ticks end
    self:Send(heartbeat)
    self.heartbeatsSent = self.heartbeatsSent + 1
    if self.invoke and self.invoke._heartCheckSwitch and not self.awaitingHeartReply then
        self.awaitingHeartReply = true
        TimeInvokeMgr.ins:StartInvoke(LobbyConnection.Owner, "HeartCheck", self.invoke._checkOutTimeDelta, -1,
            function() self:HeartTimedOut() end, nil)
    end
end

function LobbyConnection:OnHeartReply(_)
    self.heartbeatReplies = self.heartbeatReplies + 1
    self.awaitingHeartReply = false
    self:StopInvoke("HeartCheck")
end

function LobbyConnection:HeartTimedOut()
    if self.state ~= "connected" or not self.awaitingHeartReply then return end
    Log.Warning("lobby connection: no heartbeat answer for " .. self.invoke._checkOutTimeDelta .. " s")
    self:Reconnect()
end

function LobbyConnection:StopInvoke(id)
    local invokes = TimeInvokeMgr.ins
    if invokes then invokes:StopInvoke(LobbyConnection.Owner, id) end
end

return LobbyConnection

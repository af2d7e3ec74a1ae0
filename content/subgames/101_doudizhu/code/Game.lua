-- The sample sub-game's code (key 101), run by the scene "101_doudizhu": a small round of
-- 斗地主 for the player and two opponents that play by DouDiZhu.Rule. The cards are copies of
-- the template bundle's "Card"; the result panel is the panel bundle's "ResultPanel".
-- "退出" (and the panel's "返回大厅") go back to the lobby, which closes this sub-game's bundles
-- once it is shown again.
local Rule = require("DouDiZhu.Rule")
local Game = class("DouDiZhu.Game")

Game.kid = 101
Game.LobbyScene = "GameMain"
Game.ResultPanel = "ResultPanel"
Game.CardTemplate = "Card"
-- The seed of the next deal; nil: a new one from the clock each deal.
Game.seed = nil
-- Seconds an opponent takes before it answers.
Game.ThinkSeconds = 0.6
-- The view of the table loaded last.
Game.Ins = nil

-- The seats in turn order: the player, then the right and the left opponent.
Game.Seats = {"SeatSelf", "SeatRight", "SeatLeft"}
-- The hand: cards of 96 x 132, top-left corners from the screen's top-left, fanned by 56;
-- a picked card stands `Raise` higher.
Game.HandY = -566
Game.Raise = 24
Game.HandStep = 56
-- The last play on the table, centred.
Game.TableY = -250
Game.TableStep = 40
Game.CardWidth = 96
Game.ScreenWidth = 1280
-- The left edges of 提示 and 出牌 without and with 不出 beside them.
Game.ActionX = {Hint = {468, 560}, Play = {652, 744}}
Game.Red = {r = 0.831, g = 0.165, b = 0.165, a = 1.0}
Game.Black = {r = 0.118, g = 0.118, b = 0.188, a = 1.0}

function Game.AddMonoScript(go)
    local game = Game.New(go)
    Game.Ins = game
    Log.Info("doudizhu: table ready under key " .. Game.kid)
    return game
end

function Game:ctor(go)
    self.root = go
    self.result = nil
    self.handSlots = {}
    self.tableSlots = {}
    self.pictures = {}
    self.names = {}
    for seat, path in ipairs(Game.Seats) do
        local label = Game.TextAt(go, path .. "/Name")
        self.names[seat] = label and label.text or path
    end
    Game.Bind(go, "ExitButton", function() self:Back() end)
    Game.Bind(go, "Actions/Play", function() self:Play() end)
    Game.Bind(go, "Actions/Pass", function() self:Pass() end)
    Game.Bind(go, "Actions/Hint", function() self:Hint() end)
    self:NewRound()
end

-- A fresh deal; the player leads.
function Game:NewRound()
    TimeInvokeMgr.ins:StopInvoke(self)
    if IsAlive(self.result) then self.result:SetActive(false) end
    local seed = Game.seed or (os.time() % 100000 * 1000 + math.floor(os.clock() * 1000) % 1000)
    self.hands = Rule.Deal(seed)
    self.last = nil        -- {seat, play, cards} of the play to beat, nil on a free table
    self.passes = 0
    self.passed = {}
    self.picked = {}
    self.turn = 1
    self.over = false
    self.history = {}
    Log.Info("doudizhu: dealt with seed " .. tostring(seed))
    self:Refresh()
end

-- The player's actions: only on the player's turn, and never once the round is over.
function Game:PlayersTurn()
    return not self.over and self.turn == 1
end

function Game:Pick(slot)
    if not self:PlayersTurn() or self.hands[1][slot] == nil then return end
    self.picked[slot] = not self.picked[slot] or nil
    self:RefreshHand()
end

function Game:PickedCards()
    local cards = {}
    for slot, card in ipairs(self.hands[1]) do
        if self.picked[slot] then cards[#cards + 1] = card end
    end
    return cards
end

function Game:Play()
    if not self:PlayersTurn() then return end
    local cards = self:PickedCards()
    local play, why = Rule.Check(cards, self.last and self.last.play)
    if play == nil then
        Game.Tell(why)
        return
    end
    self:Put(1, cards, play)
end

function Game:Pass()
    if not self:PlayersTurn() then return end
    if self.last == nil then
        Game.Tell("你先出牌，不能不出")
        return
    end
    self:PassTurn(1)
end

-- Picks the smallest play that beats the table, or says there is none.
function Game:Hint()
    if not self:PlayersTurn() then return end
    local cards = Rule.Answer(self.hands[1], self.last and self.last.play)
    self.picked = {}
    if cards == nil then
        Game.Tell("没有大过上家的牌")
    else
        local wanted = {}
        for _, card in ipairs(cards) do wanted[card.id] = true end
        for slot, card in ipairs(self.hands[1]) do
            if wanted[card.id] then self.picked[slot] = true end
        end
    end
    self:RefreshHand()
end

-- A single-line tip of the popup layer.
function Game.Tell(text)
    Log.Info("doudizhu: " .. text)
    GodGame.SendMessage(GameEvents.PopWin_Area, GameEvents.PopWin_Silence, text, 0, "", 10)
end

function Game:Put(seat, cards, play)
    self.hands[seat] = Rule.Remove(self.hands[seat], cards)
    self.last = {seat = seat, play = play, cards = cards}
    self.passes = 0
    self.passed[seat] = nil
    if seat == 1 then self.picked = {} end
    self.history[#self.history + 1] = seat .. ":" .. Rule.Describe(play)
    if #self.hands[seat] == 0 then
        self:Finish(seat)
    else
        self:NextTurn()
    end
end

-- Two passes in a row clear the table: the one who played last leads again. A pass shows by its
-- seat until that seat's turn comes again.
function Game:PassTurn(seat)
    self.passes = self.passes + 1
    self.passed[seat] = true
    self.history[#self.history + 1] = seat .. ":不出"
    if self.passes >= Rule.Players - 1 then
        self.last = nil
        self.passes = 0
    end
    self:NextTurn()
end

function Game:NextTurn()
    self.turn = self.turn % Rule.Players + 1
    self.passed[self.turn] = nil
    self:Refresh()
    if self.turn ~= 1 then
        local seat = self.turn
        TimeInvokeMgr.ins:StartInvoke(self, "Opponent", Game.ThinkSeconds, -1, function() self:Answer(seat) end, nil)
    end
end

-- An opponent's turn: the smallest play that beats the table, else a pass.
function Game:Answer(seat)
    if not IsAlive(self.root) or self.over or self.turn ~= seat then return end
    local last = self.last and self.last.play
    local cards = Rule.Answer(self.hands[seat], last)
    if cards == nil then
        self:PassTurn(seat)
    else
        self:Put(seat, cards, Rule.Classify(cards))
    end
end

function Game:Finish(seat)
    self.over = true
    self.winner = seat
    Log.Info("doudizhu: " .. self.names[seat] .. " won after " .. #self.history .. " turns")
    self:Refresh()
    self:ShowResult(seat == 1)
end

-- The panel bundle's result panel over the table, one copy, shown again for each result.
function Game:ShowResult(won)
    if not IsAlive(self.result) then
        local template = SubGameLoader.GetSubGameAsset(Game.kid, Game.ResultPanel)
        if template == nil then
            Log.Warning("doudizhu: no " .. Game.ResultPanel .. " in the panel bundle")
            return
        end
        self.result = SceneObject.Instantiate(template, self.root)
        self.result.name = Game.ResultPanel
        Game.Bind(self.result, "ContinueButton", function() self:NewRound() end)
        Game.Bind(self.result, "BackButton", function() self:Back() end)
    end
    self.result:SetActive(true)
    self.result:SetAsLastSibling()
    Game.SetText(self.result, "Ribbon/Text", won and "胜利" or "失败")
    Game.SetText(self.result, "Detail", won and "你先出完了手牌" or self.names[self.winner] .. "先出完了手牌")
    Game.SetText(self.result, "Amount", won and "+300" or "-300")
end

function Game:Back()
    TimeInvokeMgr.ins:StopInvoke(self)
    Log.Info("doudizhu: back to the lobby")
    if not SceneManager.LoadScene(Game.LobbyScene) then
        Log.Error("doudizhu: cannot load the scene " .. Game.LobbyScene)
    end
end

-- The view --------------------------------------------------------------------------------

function Game:Refresh()
    if not IsAlive(self.root) then return end
    self:RefreshHand()
    self:RefreshTable()
    for seat = 2, Rule.Players do
        Game.SetText(self.root, Game.Seats[seat] .. "/Count", tostring(#self.hands[seat]))
    end
    for seat, path in ipairs(Game.Seats) do
        Game.SetText(self.root, path .. "/Status", self.passed[seat] and "不出" or "")
    end
    local actions = self.root:Find("Actions")
    if actions then actions:SetActive(self:PlayersTurn()) end
    -- 不出 only when there is something to beat; 提示 and 出牌 close up without it.
    local pass = self.root:Find("Actions/Pass")
    if pass then pass:SetActive(self.last ~= nil) end
    for name, x in pairs(Game.ActionX) do
        local button = self.root:Find("Actions/" .. name)
        if button then
            local position = button.transform.anchoredPosition
            button.transform.anchoredPosition = {x = self.last and x[2] or x[1], y = position.y}
        end
    end
    local tip
    if self.over then
        tip = ""
    elseif self.turn == 1 then
        tip = self.last and "请出牌压过上家，或者不出" or "轮到你出牌"
    else
        tip = "等待" .. self.names[self.turn] .. "出牌…"
    end
    Game.SetText(self.root, "Tip", tip)
end

function Game:RefreshHand()
    local hand = self.hands[1]
    local holder = self.root:Find("Hand")
    if holder == nil then return end
    local width = Game.CardWidth + (#hand - 1) * Game.HandStep
    local left = (Game.ScreenWidth - width) / 2
    for slot = 1, math.max(#hand, #self.handSlots) do
        local card = hand[slot]
        local object = self:Slot(self.handSlots, holder, slot, true)
        if object then
            object:SetActive(card ~= nil)
            if card then
                self:ShowCard(object, card)
                local y = Game.HandY + (self.picked[slot] and Game.Raise or 0)
                object.transform.anchoredPosition = {x = left + (slot - 1) * Game.HandStep, y = y}
            end
        end
    end
end

function Game:RefreshTable()
    local holder = self.root:Find("Played")
    if holder == nil then return end
    local cards = self.last and self.last.cards or {}
    local width = Game.CardWidth + math.max(#cards - 1, 0) * Game.TableStep
    local left = (Game.ScreenWidth - width) / 2
    for slot = 1, math.max(#cards, #self.tableSlots) do
        local card = cards[slot]
        local object = self:Slot(self.tableSlots, holder, slot, false)
        if object then
            object:SetActive(card ~= nil)
            if card then
                self:ShowCard(object, card)
                object.transform.anchoredPosition = {x = left + (slot - 1) * Game.TableStep, y = Game.TableY}
            end
        end
    end
    Game.SetText(holder, "Who", self.last and self.names[self.last.seat] or "")
end

-- The card object of a slot, copied from the template bundle's card on first use. Cards of the
-- hand are picked by a press; those on the table take no presses.
function Game:Slot(slots, holder, slot, pressable)
    if IsAlive(slots[slot]) then return slots[slot] end
    local template = SubGameLoader.GetSubGamePrefab(Game.kid, Game.CardTemplate)
    if template == nil then
        Log.Warning("doudizhu: no " .. Game.CardTemplate .. " in the template bundle")
        return nil
    end
    local object = SceneObject.Instantiate(template, holder)
    object.name = "Card" .. slot
    local transform = object.transform
    transform.anchorMin = {x = 0, y = 1}
    transform.anchorMax = {x = 0, y = 1}
    transform.pivot = {x = 0, y = 1}
    if pressable then
        Game.Bind(object, "", function() self:Pick(slot) end)
    else
        local image = object:GetComponent(Image)
        if image then image.raycastTarget = false end
    end
    slots[slot] = object
    return object
end

-- A picture of the template bundle, looked up once.
function Game:Picture(name)
    local picture = self.pictures[name]
    if picture == nil then
        picture = SubGameLoader.GetSubGamePrefab(Game.kid, name)
        self.pictures[name] = picture
    end
    return picture
end

-- The face of a card: its rank as a text, its suit as pictures; a joker reads 大王 / 小王 downwards.
function Game:ShowCard(object, card)
    local joker = card.suit == "joker"
    local rank = object:Find("Rank")
    local label = rank and rank:GetComponent(Text)
    if label then
        local red = card.suit == "heart" or card.suit == "diamond" or card.rank == Rule.BigJoker
        label.text = joker and (card.rank == Rule.BigJoker and "大\n王" or "小\n王") or Rule.Names[card.rank]
        label.fontSize = joker and 26 or 32
        label.color = red and Game.Red or Game.Black
        rank.transform.sizeDelta = {x = 40, y = joker and 72 or 36}
    end
    local small = object:Find("SuitSmall")
    if small then
        small:SetActive(not joker)
        if not joker then small:GetComponent(Image).picture = self:Picture("suit-" .. card.suit .. "-small.png") end
    end
    local large = object:Find("SuitLarge")
    if large then large:GetComponent(Image).picture = self:Picture("suit-" .. card.suit .. "-large.png") end
end

function Game.TextAt(go, path)
    local object = path == "" and go or go:Find(path)
    return object and object:GetComponent(Text)
end

function Game.SetText(go, path, text)
    local label = Game.TextAt(go, path)
    if label == nil then
        Log.Warning("doudizhu: no text at " .. path)
        return
    end
    label.text = text
end

function Game.Bind(go, path, action)
    local object = path == "" and go or go:Find(path)
    local button = object and object:GetComponent(Button)
    if button == nil then
        Log.Warning("doudizhu: no button at " .. path)
        return
    end
    button.onClick:AddListener(action)
end

return Game

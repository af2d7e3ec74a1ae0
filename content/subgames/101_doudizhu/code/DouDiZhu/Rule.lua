-- The rule of the sample table, apart from its view so that it can be tested alone.
--
-- A card is {rank = r, suit = s}: ranks 9 to 14 are 9, 10, J, Q, K, A, 15 is 2, 16 the small
-- and 17 the big joker; suits are "spade", "heart", "club", "diamond" and "joker". The deck is
-- the 28 cards from 9 to 2 and the two jokers; three players get nine cards each, three stay
-- face down. A play is a single card or a pair of one rank; it beats the play on the table
-- when it is of the same kind and of a higher rank. The first play of a round is free.
local Rule = class("DouDiZhu.Rule")

Rule.LowRank = 9
Rule.HighRank = 15
Rule.SmallJoker = 16
Rule.BigJoker = 17
Rule.Suits = {"spade", "heart", "club", "diamond"}
Rule.Players = 3
Rule.HandSize = 9
Rule.Names = {[9] = "9", [10] = "10", [11] = "J", [12] = "Q", [13] = "K", [14] = "A", [15] = "2",
    [16] = "小王", [17] = "大王"}
-- The refusals a player is told.
Rule.NothingPicked = "请先选择要出的牌"
Rule.NotAPlay = "只能出单张或对子"
Rule.WrongKind = "要出%s，才能压过上家的%s"
Rule.TooLow = "%s压不过上家的%s"

local kModulus = 2147483647
local kSuitOrder = {spade = 4, heart = 3, club = 2, diamond = 1, joker = 0}

-- A seed as a number in 1 .. 2^31 - 2 (a number that is no integer, or none, is taken whole or as 1).
local function SeedOf(seed)
    local n = math.tointeger(tonumber(seed) and math.floor(tonumber(seed)) or 1) or 1
    n = n % kModulus
    if n == 0 then n = 1 end
    return n
end

-- The 30 cards in a fixed order, each with its place in that order as `id`.
function Rule.NewDeck()
    local deck = {}
    for rank = Rule.LowRank, Rule.HighRank do
        for _, suit in ipairs(Rule.Suits) do deck[#deck + 1] = {rank = rank, suit = suit} end
    end
    deck[#deck + 1] = {rank = Rule.SmallJoker, suit = "joker"}
    deck[#deck + 1] = {rank = Rule.BigJoker, suit = "joker"}
    for i, card in ipairs(deck) do card.id = i end
    return deck
end

-- The deck shuffled by a seed (Fisher-Yates over a Park-Miller sequence): the same seed, the same order.
function Rule.Shuffle(deck, seed)
    local state = SeedOf(seed)
    for i = #deck, 2, -1 do
        state = state * 48271 % kModulus
        local j = state % i + 1
        deck[i], deck[j] = deck[j], deck[i]
    end
    return deck
end

-- Highest rank first; within a rank by suit, so a hand always reads the same way.
function Rule.Sort(cards)
    table.sort(cards, function(a, b)
        if a.rank ~= b.rank then return a.rank > b.rank end
        return kSuitOrder[a.suit] > kSuitOrder[b.suit]
    end)
    return cards
end

-- A deal from a seed: the hands of the players (sorted) and the cards left face down.
function Rule.Deal(seed)
    local deck = Rule.Shuffle(Rule.NewDeck(), seed)
    local hands = {}
    for player = 1, Rule.Players do
        local hand = {}
        for i = 1, Rule.HandSize do hand[i] = deck[(player - 1) * Rule.HandSize + i] end
        hands[player] = Rule.Sort(hand)
    end
    local rest = {}
    for i = Rule.Players * Rule.HandSize + 1, #deck do rest[#rest + 1] = deck[i] end
    return hands, rest
end

-- The play the cards make ({kind = "single" | "pair", rank = r}), or nil.
function Rule.Classify(cards)
    if #cards == 1 then return {kind = "single", rank = cards[1].rank} end
    if #cards == 2 and cards[1].rank == cards[2].rank then return {kind = "pair", rank = cards[1].rank} end
    return nil
end

-- Whether `play` may go on a table whose last play is `last` (nil: the round is free).
function Rule.Beats(play, last)
    if last == nil then return true end
    return play.kind == last.kind and play.rank > last.rank
end

-- "K", "对K", "小王".
function Rule.Describe(play)
    local name = Rule.Names[play.rank] or tostring(play.rank)
    if play.kind == "pair" then return "对" .. name end
    return name
end

local function KindName(kind)
    return kind == "pair" and "对子" or "单张"
end

-- The play the picked cards make on a table whose last play is `last`, or nil and why not.
function Rule.Check(cards, last)
    if #cards == 0 then return nil, Rule.NothingPicked end
    local play = Rule.Classify(cards)
    if play == nil then return nil, Rule.NotAPlay end
    if Rule.Beats(play, last) then return play end
    if play.kind ~= last.kind then
        return nil, string.format(Rule.WrongKind, KindName(last.kind), Rule.Describe(last))
    end
    return nil, string.format(Rule.TooLow, Rule.Describe(play), Rule.Describe(last))
end

-- The smallest play of the hand that beats `last`, as cards of the hand; nil when there is none.
-- On a free table: the lowest rank of the hand, as a pair when the hand holds two of it.
function Rule.Answer(hand, last)
    local byRank = {}
    for _, card in ipairs(hand) do
        local cards = byRank[card.rank]
        if cards == nil then
            cards = {}
            byRank[card.rank] = cards
        end
        cards[#cards + 1] = card
    end
    for rank = Rule.LowRank, Rule.BigJoker do
        local cards = byRank[rank]
        if cards ~= nil then
            if last == nil then
                if #cards >= 2 then return {cards[1], cards[2]} end
                return {cards[1]}
            end
            if rank > last.rank then
                if last.kind == "single" then return {cards[1]} end
                if last.kind == "pair" and #cards >= 2 then return {cards[1], cards[2]} end
            end
        end
    end
    return nil
end

-- The hand without the given cards (compared by id).
function Rule.Remove(hand, cards)
    local gone = {}
    for _, card in ipairs(cards) do gone[card.id] = true end
    local left = {}
    for _, card in ipairs(hand) do
        if not gone[card.id] then left[#left + 1] = card end
    end
    return left
end

return Rule

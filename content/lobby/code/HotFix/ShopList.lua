-- The lobby's shop list: the exchange store's products ("exchange/mall" on
-- the platform web service, DataCenter.payURL) as rows of the grid scroll
-- view of the lobby scene's "ShopList" panel, over the store dialog. The
-- store dialog's "全部商品" button and the panel's close text are pointer
-- listeners; a click on a row tells the product's price in a silence card.
local ShopList = class("HotFix.ShopList")

ShopList.Panel = "ShopList"
ShopList.Opener = "StorePanel/Panel/MoreButton"
ShopList.Grid = "ShopList/Grid"
ShopList.Owner = "HotFix.ShopList"
-- Seconds between two looks at the request, and the request's time-out.
ShopList.Poll = 0.1
ShopList.Timeout = 10
-- Most rows shown, whatever the answer holds.
ShopList.MaxRows = 200

function ShopList.Bind(root)
    local list = ShopList.New(root)
    local more = root:Find(ShopList.Opener)
    if more then EventTriggerListener.Get(more).onClick = function() list:Open() end end
    local close = root:Find(ShopList.Panel .. "/Close")
    if close then EventTriggerListener.Get(close).onClick = function() list:Close() end end
    return list
end

function ShopList:ctor(root)
    self.root = root
end

function ShopList:Open()
    if not IsAlive(self.root) then return end
    local panel = self.root:Find(ShopList.Panel)
    if panel == nil then return end
    panel:SetActive(true)
    if self.loading or self.filled then return end
    self.loading = true
    local url = DataCenter.GetIns.payURL .. "exchange/mall"
    local request = HttpRequest.Get(url, ShopList.Timeout)
    Log.Info("lobby: shop list from " .. url)
    TimeInvokeMgr.ins:StartInvoke(ShopList.Owner, "Fetch", ShopList.Poll, ShopList.Poll, function()
        if not request.isDone then return end
        TimeInvokeMgr.ins:StopInvoke(ShopList.Owner, "Fetch")
        self.loading = false
        self:Answered(request)
    end, nil)
end

function ShopList:Close()
    if not IsAlive(self.root) then return end
    local panel = self.root:Find(ShopList.Panel)
    if panel then panel:SetActive(false) end
end

function ShopList:Answered(request)
    if request.error ~= "" then
        ShopList.Tip("商城暂时无法打开: " .. request.error)
        return
    end
    local ok, answer = pcall(ShopList.Decode, request.text)
    local products = ok and type(answer) == "table" and answer.data
    if type(products) ~= "table" then
        ShopList.Tip("商城数据无法读取")
        return
    end
    self:Fill(products)
end

-- One row per product: its name and price; a click on it tells the price.
function ShopList:Fill(products)
    local grid = IsAlive(self.root) and self.root:Find(ShopList.Grid)
    local view = grid and grid:GetComponent(VarekScrollView)
    if view == nil then return end
    local rows, labels = {}, {}
    for _, product in ipairs(products) do
        if #rows >= ShopList.MaxRows then break end
        if type(product) == "table" and type(product.name) == "string" then
            rows[#rows + 1] = product
            labels[#labels + 1] = product.name .. "    " .. tostring(product.price or "?") .. " 金币"
        end
    end
    view:ClearAllItem()
    view:CreateItemIEnum(#rows, Text, "SetText", labels, function()
        view:UpdateContentSize(0, 0, 0, 0)
        for i, item in ipairs(view:GetAllItem()) do
            local product = rows[i]
            EventTriggerListener.Get(item.sceneObject).onClick = function()
                ShopList.Tip(product.name .. ": " .. tostring(product.price or "?") .. " 金币")
            end
        end
        self.filled = true
        Log.Info("lobby: shop list shows " .. #rows .. " products")
    end, 0, 0, 0, 0, 0)
end

function ShopList.Tip(text)
    GodGame.SendMessage(GameEvents.PopWin_Area, GameEvents.PopWin_Silence, text, 0, "", 10)
end

-- A small JSON reader for the store's answers: objects, arrays, strings (with
-- \u escapes), numbers, true, false and null (as nil). Raises on bad input.
function ShopList.Decode(text)
    local pos = 1
    local function fail(what) error("JSON: " .. what .. " at " .. pos) end
    local function skip() pos = text:find("[^ \t\r\n]", pos) or #text + 1 end
    local value
    local function str()
        local out, i = {}, pos + 1
        while true do
            local c = text:sub(i, i)
            if c == "" then fail("unterminated string") end
            if c == '"' then pos = i + 1; return table.concat(out) end
            if c == "\\" then
                local e = text:sub(i + 1, i + 1)
                local map = {b = "\b", f = "\f", n = "\n", r = "\r", t = "\t", ['"'] = '"', ["\\"] = "\\", ["/"] = "/"}
                if e == "u" then
                    local code = tonumber(text:sub(i + 2, i + 5), 16) or fail("bad escape")
                    out[#out + 1] = utf8.char(code)
                    i = i + 6
                elseif map[e] then
                    out[#out + 1] = map[e]
                    i = i + 2
                else
                    fail("bad escape")
                end
            else
                out[#out + 1] = c
                i = i + 1
            end
        end
    end
    function value(depth)
        if depth > 50 then fail("too deep") end
        skip()
        local c = text:sub(pos, pos)
        if c == "{" then
            local obj = {}
            pos = pos + 1
            skip()
            if text:sub(pos, pos) == "}" then pos = pos + 1; return obj end
            while true do
                skip()
                if text:sub(pos, pos) ~= '"' then fail("expected a key") end
                local key = str()
                skip()
                if text:sub(pos, pos) ~= ":" then fail("expected ':'") end
                pos = pos + 1
                obj[key] = value(depth + 1)
                skip()
                local sep = text:sub(pos, pos)
                pos = pos + 1
                if sep == "}" then return obj end
                if sep ~= "," then fail("expected ',' or '}'") end
            end
        elseif c == "[" then
            local arr = {}
            pos = pos + 1
            skip()
            if text:sub(pos, pos) == "]" then pos = pos + 1; return arr end
            while true do
                arr[#arr + 1] = value(depth + 1)
                skip()
                local sep = text:sub(pos, pos)
                pos = pos + 1
                if sep == "]" then return arr end
                if sep ~= "," then fail("expected ',' or ']'") end
            end
        elseif c == '"' then
            return str()
        elseif text:sub(pos, pos + 3) == "true" then
            pos = pos + 4; return true
        elseif text:sub(pos, pos + 4) == "false" then
            pos = pos + 5; return false
        elseif text:sub(pos, pos + 3) == "null" then
            pos = pos + 4; return nil
        end
        local number = text:match("^-?%d+%.?%d*[eE]?[-+]?%d*", pos)
        if number == nil or number == "" then fail("unexpected input") end
        pos = pos + #number
        return tonumber(number) or fail("bad number")
    end
    local result = value(0)
    skip()
    if pos <= #text then fail("trailing input") end
    return result
end

return ShopList

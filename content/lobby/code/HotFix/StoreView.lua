-- The lobby's exchange store: a dialog over the lobby (Canvas/StorePanel) with the product list
-- of the web service, an exchange button per product, and the exchange's result.
local StoreView = class("HotFix.StoreView")

-- Rows of the dialog: products past these are not shown.
StoreView.Rows = 5
StoreView.Loading = "正在加载商品..."
StoreView.LoadFailed = "商品列表加载失败，请稍后再试"
StoreView.Empty = "暂无可兑换的商品"
StoreView.Exchanging = "兑换中..."

function StoreView:ctor(panel)
    self.panel = panel
    self.busy = false
end

-- Binds the buttons of the dialog under `root` (the lobby canvas) and the opening button.
function StoreView.Bind(root, openPath)
    local panel = root:Find("StorePanel")
    local open = root:Find(openPath)
    if panel == nil or open == nil then
        Log.Warning("store view: no StorePanel or " .. openPath .. " in the lobby")
        return nil
    end
    local view = StoreView.New(panel)
    open:GetComponent(Button).onClick:AddListener(function() view:Open() end)
    panel:Find("Panel/CloseButton"):GetComponent(Button).onClick:AddListener(function() view:Close() end)
    for i = 1, StoreView.Rows do
        local row = panel:Find("Panel/List/Row" .. i)
        row:Find("ExchangeButton"):GetComponent(Button).onClick:AddListener(function() view:Exchange(i) end)
    end
    return view
end

function StoreView:Open()
    if not IsAlive(self.panel) then return end
    self.panel:SetActive(true)
    self:SetText("Panel/Result", "")
    self:Fill({})
    self:SetText("Panel/Status", StoreView.Loading)
    local tools = WebsiteTools.Ins
    if tools == nil then
        self:SetText("Panel/Status", StoreView.LoadFailed)
        return
    end
    tools:ExchangeProductsList(function(answer)
        if not IsAlive(self.panel) then return end
        local products = type(answer) == "table" and answer.data or nil
        if type(products) ~= "table" then
            self:SetText("Panel/Status", StoreView.LoadFailed)
            return
        end
        self:Fill(products)
        self:SetText("Panel/Status", #products == 0 and StoreView.Empty or "")
    end)
end

function StoreView:Close()
    if IsAlive(self.panel) then self.panel:SetActive(false) end
end

-- One row per product, up to the rows there are; the others hidden.
function StoreView:Fill(products)
    self.products = {}
    for i = 1, StoreView.Rows do
        local row = self.panel:Find("Panel/List/Row" .. i)
        local product = products[i]
        local shown = type(product) == "table" and math.tointeger(product.id) ~= nil
        row:SetActive(shown)
        if shown then
            self.products[i] = product
            row:Find("Name"):GetComponent(Text).text = tostring(product.name or product.id)
            local kind = product.kind == "coupon" and "兑换券" or "礼包"
            local price = product.price and (" · 价格 " .. tostring(product.price)) or ""
            row:Find("Info"):GetComponent(Text).text = kind .. price
        end
    end
end

-- Exchanges the product of row `i`: a coupon is type 0, a pack any other type.
function StoreView:Exchange(i)
    local product = self.products and self.products[i]
    local tools = WebsiteTools.Ins
    if product == nil or tools == nil or self.busy then return end
    self.busy = true
    self:SetText("Panel/Result", StoreView.Exchanging)
    local kind = product.kind == "coupon" and 0 or 1
    tools:ExchangeProduct(math.tointeger(product.id), function(status, message)
        self.busy = false
        if not IsAlive(self.panel) then return end
        local text = tostring(product.name) .. ": " .. tostring(message)
        self:SetText("Panel/Result", text)
        Log.Info("store: exchange of " .. tostring(product.id) .. " answered " .. tostring(status) .. " "
            .. tostring(message))
    end, kind)
end

function StoreView:SetText(path, text)
    if not IsAlive(self.panel) then return end
    local object = self.panel:Find(path)
    local label = object and object:GetComponent(Text)
    if label then label.text = text end
end

return StoreView

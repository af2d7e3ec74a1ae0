-- The login screen's developer panel for the game-server address. The
-- ILRTAssistant that binds this view is off in the scene (_isEnabled false);
-- a developer build turns it on, and the view then shows the panel. The
-- panel's native ChangeInvokeAddress does the work: as it wakes it applies
-- the stored override ("TestInvokeIP" / "TestInvokePort"), its button applies
-- and stores the typed address, its drop-down fills the fields. The view adds
-- the status line under the button: the address the next login connects to.
local AddressPanelView = class("HotFix.AddressPanelView")

AddressPanelView.Panel = "Panel"

function AddressPanelView.AddMonoScript(go)
    return AddressPanelView.New(go)
end

function AddressPanelView:ctor(go)
    local panel = go:Find(AddressPanelView.Panel)
    if panel == nil then
        Log.Error("address panel: no " .. AddressPanelView.Panel .. " under " .. go.name)
        return
    end
    -- ChangeInvokeAddress wakes here: the stored override is in DataCenter from now on.
    panel:SetActive(true)
    self.address = AddressPanelView.Get(panel, "Address", InputField)
    self.port = AddressPanelView.Get(panel, "Port", InputField)
    self.status = AddressPanelView.Get(panel, "Status", Text)
    -- Without a stored address the fields start with the drop-down's choice, so the
    -- option shown in it is the one in the fields.
    local invoke = panel:GetComponent(ChangeInvokeAddress)
    if invoke ~= nil and self.address ~= nil and self.address.text == "" then invoke:DropDownChose() end
    -- Runs after the panel's own listener, which was added as it woke.
    local apply = AddressPanelView.Get(panel, "ApplyButton", Button)
    if apply ~= nil then apply.onClick:AddListener(function() self:Applied() end) end
    self:ShowStatus("当前：")
end

function AddressPanelView.Get(panel, path, kind)
    local object = panel:Find(path)
    local component = object and object:GetComponent(kind)
    if component == nil then Log.Warning("address panel: nothing at " .. path) end
    return component
end

-- After the button: applied when DataCenter now holds the fields' address.
function AddressPanelView:Applied()
    if self.address == nil or self.port == nil then return end
    local dc = DataCenter.GetIns
    local ip, port = self.address.text, math.tointeger(tonumber(self.port.text))
    if ip == "" or self.port.text == "" then
        self:SetStatus("请填写地址和端口")
    elseif dc.ServerIP == ip and dc.ServerPort == port then
        self:ShowStatus("已应用：")
    else
        self:SetStatus("端口须为 1 到 65535 的数字")
    end
end

function AddressPanelView:ShowStatus(prefix)
    local dc = DataCenter.GetIns
    self:SetStatus(prefix .. dc.ServerIP .. ":" .. dc.ServerPort)
end

function AddressPanelView:SetStatus(text)
    if self.status ~= nil then self.status.text = text end
end

return AddressPanelView

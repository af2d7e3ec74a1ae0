-- The messages of the sample game protocol (docs/game-protocol.md) as script
-- messages over the wire streams. Each message class lists its fields; the
-- base class writes, sizes and reads them from that list. As in protocol
-- buffers, a field holding its default is left out on writing and a missing
-- field reads as its default; unknown fields and fields of another wire type
-- are skipped.
local Proto = {}

local VARINT, LENGTH_DELIMITED = 0, 2

-- How each scalar kind is written, sized and read.
local Kinds = {
    int32 = {wire = VARINT, default = 0, write = "WriteInt32", read = "ReadInt32", size = "ComputeInt32Size"},
    int64 = {wire = VARINT, default = 0, write = "WriteInt64", read = "ReadInt64", size = "ComputeInt64Size"},
    uint32 = {wire = VARINT, default = 0, write = "WriteUInt32", read = "ReadUInt32", size = "ComputeUInt32Size"},
    string = {wire = LENGTH_DELIMITED, default = "", write = "WriteString", read = "ReadString",
              size = "ComputeStringSize"},
}

local Message = class("Proto.Message", IMessage)
Proto.Message = Message

-- Every field at its default (a nested message absent).
function Message:ctor()
    for _, field in ipairs(self.fields) do
        local kind = Kinds[field.kind]
        if kind then self[field.name] = kind.default end
    end
end

function Message:WriteTo(output)
    for _, field in ipairs(self.fields) do
        local value = self[field.name]
        local kind = Kinds[field.kind]
        if kind then
            if value ~= kind.default then
                output:WriteTag(field.number, kind.wire)
                output[kind.write](output, value)
            end
        elseif value ~= nil then
            output:WriteTag(field.number, LENGTH_DELIMITED)
            output:WriteLength(value:CalculateSize())
            value:WriteTo(output)
        end
    end
end

function Message:CalculateSize()
    local size = 0
    for _, field in ipairs(self.fields) do
        local value = self[field.name]
        local kind = Kinds[field.kind]
        if kind then
            if value ~= kind.default then
                size = size + CodedOutputStream.ComputeTagSize(field.number) + CodedOutputStream[kind.size](value)
            end
        elseif value ~= nil then
            local length = value:CalculateSize()
            size = size + CodedOutputStream.ComputeTagSize(field.number) + CodedOutputStream.ComputeLengthSize(length)
                + length
        end
    end
    return size
end

function Message:MergeFrom(input)
    local byNumber = self.byNumber
    while true do
        local tag = input:ReadTag()
        if tag == 0 then break end
        local field = byNumber[tag >> 3]
        local kind = field and Kinds[field.kind]
        local wire = tag & 7
        if kind and wire == kind.wire then
            self[field.name] = input[kind.read](input)
        elseif field and not kind and wire == LENGTH_DELIMITED then
            local nested = self[field.name] or field.kind.New()
            local outer = input:PushLimit(input:ReadLength())
            nested:MergeFrom(input)
            input:PopLimit(outer)
            self[field.name] = nested
        else
            input:SkipLastField()
        end
    end
end

-- The message's bytes, and a message of this class read from bytes (a Lua
-- error for bytes that are not the wire format).
function Message:ToBytes()
    return AdaptIMessage.Wrap(self):ToByteArray()
end

function Message.Parse(messageClass, bytes)
    local message = messageClass.New()
    message:MergeFrom(CodedInputStream.New(bytes))
    return message
end

-- Declares a message class: its (main, sub) command, if it travels on its
-- own, and its fields {number, name, kind}, kind a scalar kind name or a
-- message class.
local function Define(name, command, fields)
    local message = class("Proto." .. name, Message)
    message.command = command
    message.fields = {}
    message.byNumber = {}
    for _, f in ipairs(fields) do
        local field = {number = f[1], name = f[2], kind = f[3]}
        message.fields[#message.fields + 1] = field
        message.byNumber[field.number] = field
    end
    Proto[name] = message
    return message
end

Define("LoginRequest", {main = 1, sub = 1}, {
    {1, "kind", "int32"}, {2, "account", "string"}, {3, "password", "string"}, {4, "uid", "string"},
    {5, "nick_name", "string"}, {6, "sex", "int32"}, {7, "version", "string"},
})

local Profile = Define("Profile", {main = 2, sub = 2}, {
    {1, "player_id", "int64"}, {2, "nick_name", "string"}, {3, "sex", "int32"}, {4, "money", "int64"},
    {5, "diamond", "int64"}, {6, "head_img_url", "string"}, {7, "lv", "uint32"}, {8, "vip", "uint32"},
    {9, "login_ip", "string"}, {10, "register_date", "int64"},
})

Define("LoginReply", {main = 1, sub = 2}, {
    {1, "result", "int32"}, {2, "message", "string"}, {3, "profile", Profile},
})

Define("Heartbeat", {main = 10, sub = 5}, {{1, "client_ticks", "int64"}})

Define("HeartbeatReply", {main = 10, sub = 6}, {{1, "client_ticks", "int64"}, {2, "server_time", "int64"}})

-- LoginRequest kinds and LoginReply results.
Proto.LoginKind = {WeChat = 0, Account = 1, Guest = 3}
Proto.LoginResult = {Accepted = 0, Refused = 1, UnknownKind = 2}

return Proto

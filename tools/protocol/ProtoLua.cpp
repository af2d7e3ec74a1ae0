#include "protocol/ProtoLua.h"

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace cs::protocol {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::internal::WireFormatLite;

// How the script wire streams read, write and size one scalar kind.
struct Kind {
    std::string_view stream;  // the stream methods' suffix: ReadInt32, WriteInt32, ComputeInt32Size
    WireFormatLite::WireType wire;
    std::string_view defaultValue;
};

Kind KindOf(const FieldDescriptor& field) {
    using W = WireFormatLite;
    switch (field.type()) {
        case FieldDescriptor::TYPE_INT32: return {"Int32", W::WIRETYPE_VARINT, "0"};
        case FieldDescriptor::TYPE_INT64: return {"Int64", W::WIRETYPE_VARINT, "0"};
        case FieldDescriptor::TYPE_UINT32: return {"UInt32", W::WIRETYPE_VARINT, "0"};
        case FieldDescriptor::TYPE_UINT64: return {"UInt64", W::WIRETYPE_VARINT, "0"};
        case FieldDescriptor::TYPE_SINT32: return {"SInt32", W::WIRETYPE_VARINT, "0"};
        case FieldDescriptor::TYPE_SINT64: return {"SInt64", W::WIRETYPE_VARINT, "0"};
        case FieldDescriptor::TYPE_FIXED32: return {"Fixed32", W::WIRETYPE_FIXED32, "0"};
        case FieldDescriptor::TYPE_FIXED64: return {"Fixed64", W::WIRETYPE_FIXED64, "0"};
        case FieldDescriptor::TYPE_SFIXED32: return {"SFixed32", W::WIRETYPE_FIXED32, "0"};
        case FieldDescriptor::TYPE_SFIXED64: return {"SFixed64", W::WIRETYPE_FIXED64, "0"};
        case FieldDescriptor::TYPE_BOOL: return {"Bool", W::WIRETYPE_VARINT, "false"};
        case FieldDescriptor::TYPE_FLOAT: return {"Float", W::WIRETYPE_FIXED32, "0.0"};
        case FieldDescriptor::TYPE_DOUBLE: return {"Double", W::WIRETYPE_FIXED64, "0.0"};
        case FieldDescriptor::TYPE_STRING: return {"String", W::WIRETYPE_LENGTH_DELIMITED, "\"\""};
        case FieldDescriptor::TYPE_BYTES: return {"Bytes", W::WIRETYPE_LENGTH_DELIMITED, "\"\""};
        case FieldDescriptor::TYPE_ENUM: return {"Enum", W::WIRETYPE_VARINT, "0"};
        default:
            throw std::runtime_error(fmt::format("{}: fields of type {} are not supported", field.full_name(),
                                                 field.type_name()));
    }
}

bool IsFixedSize(const Kind& kind) {
    return kind.wire == WireFormatLite::WIRETYPE_FIXED32 || kind.wire == WireFormatLite::WIRETYPE_FIXED64;
}

uint32_t TagOf(const FieldDescriptor& field, WireFormatLite::WireType wire) {
    return WireFormatLite::MakeTag(field.number(), wire);
}

// A tag's bytes as WriteRawTag arguments ("8", "130, 1"), and how many there are.
std::string TagBytes(uint32_t tag) {
    std::array<uint8_t, 5> bytes{};
    const uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(tag, bytes.data());
    std::string text;
    for (const uint8_t* b = bytes.data(); b != end; ++b) text += (text.empty() ? "" : ", ") + std::to_string(*b);
    return text;
}

size_t TagSize(uint32_t tag) {
    return google::protobuf::io::CodedOutputStream::VarintSize32(tag);
}

void CheckName(const std::string& name, const std::string& fullName) {
    static constexpr std::array<std::string_view, 22> kKeywords = {
        "and", "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "goto",  "if",
        "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};
    for (std::string_view keyword : kKeywords)
        if (name == keyword)
            throw std::runtime_error(fmt::format("{}: the name {} is a Lua keyword", fullName, name));
}

// A uint32 custom option of a message (an extension of MessageOptions) by its short name.
std::optional<uint32_t> OptionNamed(const Message& options, std::string_view name) {
    const google::protobuf::Reflection* reflection = options.GetReflection();
    std::vector<const FieldDescriptor*> set;
    reflection->ListFields(options, &set);
    for (const FieldDescriptor* f : set)
        if (f->is_extension() && f->name() == name && f->cpp_type() == FieldDescriptor::CPPTYPE_UINT32)
            return reflection->GetUInt32(options, f);
    return std::nullopt;
}

class MessageWriter {
public:
    MessageWriter(const Descriptor& message, std::string& out) : _m(message), _out(out) {
        for (int i = 0; i < _m.field_count(); ++i) {
            const FieldDescriptor& f = *_m.field(i);
            if (f.is_map()) throw std::runtime_error(f.full_name() + ": maps are not supported");
            if (f.containing_oneof())
                throw std::runtime_error(f.full_name() + ": oneofs and optional fields are not supported");
            CheckName(f.name(), f.full_name());
            _fields.push_back(&f);
        }
        // In field-number order, as protocol buffers write them.
        std::sort(_fields.begin(), _fields.end(),
                  [](const FieldDescriptor* a, const FieldDescriptor* b) { return a->number() < b->number(); });
    }

    void Write() {
        const std::string& name = _m.name();
        Line("");
        Line(fmt::format("local {0} = class(\"Proto.{0}\", Message)", name));
        Line(fmt::format("Proto.{0} = {0}", name));
        const std::optional<uint32_t> main = OptionNamed(_m.options(), "main_command");
        const std::optional<uint32_t> sub = OptionNamed(_m.options(), "sub_command");
        if (main && sub) Line(fmt::format("{}.command = {{main = {}, sub = {}}}", name, *main, *sub));
        Constructor();
        WriteTo();
        CalculateSize();
        MergeFrom();
    }

private:
    void Line(const std::string& text) { _out += text + "\n"; }

    // A method's first line. A message without fields does not use `self` (nor, when
    // writing, the output); the script host finds methods by their `self`, so it stays,
    // and the linter is told.
    std::string Head(std::string_view method, std::string_view params) const {
        const std::string head = fmt::format("function {}:{}({})", _m.name(), method, params);
        return _fields.empty() ? head + "  -- luacheck: ignore 212" : head;
    }

    void Constructor() {
        Line("");
        Line(Head("ctor", ""));
        for (const FieldDescriptor* f : _fields) {
            if (f->is_repeated()) {
                Line(fmt::format("    self.{} = {{}}", f->name()));
            } else if (f->type() != FieldDescriptor::TYPE_MESSAGE) {
                Line(fmt::format("    self.{} = {}", f->name(), KindOf(*f).defaultValue));
            }
        }
        Line("end");
    }

    void WriteTo() {
        Line("");
        Line(Head("WriteTo", _fields.empty() ? "_" : "output"));
        for (const FieldDescriptor* f : _fields) {
            const std::string value = "self." + f->name();
            if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
                const std::string tag = TagBytes(TagOf(*f, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
                const std::string item = f->is_repeated() ? "item" : value;
                if (f->is_repeated()) {
                    Line(fmt::format("    for _, item in ipairs({}) do", value));
                } else {
                    Line(fmt::format("    if {} ~= nil then", value));
                }
                Line(fmt::format("        output:WriteRawTag({})", tag));
                Line(fmt::format("        output:WriteLength({}:CalculateSize())", item));
                Line(fmt::format("        {}:WriteTo(output)", item));
                Line("    end");
                continue;
            }
            const Kind kind = KindOf(*f);
            if (f->is_packed()) {
                Line(fmt::format("    if #{} > 0 then", value));
                Line(fmt::format("        output:WriteRawTag({})",
                                 TagBytes(TagOf(*f, WireFormatLite::WIRETYPE_LENGTH_DELIMITED))));
                Line(fmt::format("        output:WriteLength({})", PackedLength(*f, value)));
                Line(fmt::format("        for _, item in ipairs({}) do output:Write{}(item) end", value, kind.stream));
                Line("    end");
            } else if (f->is_repeated()) {
                Line(fmt::format("    for _, item in ipairs({}) do", value));
                Line(fmt::format("        output:WriteRawTag({})", TagBytes(TagOf(*f, kind.wire))));
                Line(fmt::format("        output:Write{}(item)", kind.stream));
                Line("    end");
            } else {
                Line(fmt::format("    if {} ~= {} then", value, kind.defaultValue));
                Line(fmt::format("        output:WriteRawTag({})", TagBytes(TagOf(*f, kind.wire))));
                Line(fmt::format("        output:Write{}({})", kind.stream, value));
                Line("    end");
            }
        }
        Line("end");
    }

    // The Lua expression of a packed field's payload length.
    static std::string PackedLength(const FieldDescriptor& f, const std::string& value) {
        const Kind kind = KindOf(f);
        if (IsFixedSize(kind))
            return fmt::format("#{} * {}", value, kind.wire == WireFormatLite::WIRETYPE_FIXED32 ? 4 : 8);
        return fmt::format("PackedSize({}, Out.Compute{}Size)", value, kind.stream);
    }

    void CalculateSize() {
        Line("");
        Line(Head("CalculateSize", ""));
        Line("    local size = 0");
        for (const FieldDescriptor* f : _fields) {
            const std::string value = "self." + f->name();
            if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
                const size_t tag = TagSize(TagOf(*f, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
                if (f->is_repeated()) {
                    Line(fmt::format("    for _, item in ipairs({}) do", value));
                    Line(fmt::format("        size = size + {} + MessageSize(item)", tag));
                } else {
                    Line(fmt::format("    if {} ~= nil then", value));
                    Line(fmt::format("        size = size + {} + MessageSize({})", tag, value));
                }
                Line("    end");
                continue;
            }
            const Kind kind = KindOf(*f);
            if (f->is_packed()) {
                const size_t tag = TagSize(TagOf(*f, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
                Line(fmt::format("    if #{} > 0 then", value));
                Line(fmt::format("        local length = {}", PackedLength(*f, value)));
                Line(fmt::format("        size = size + {} + Out.ComputeLengthSize(length) + length", tag));
                Line("    end");
            } else if (f->is_repeated()) {
                const size_t tag = TagSize(TagOf(*f, kind.wire));
                Line(fmt::format("    for _, item in ipairs({}) do", value));
                Line(fmt::format("        size = size + {} + Out.Compute{}Size(item)", tag, kind.stream));
                Line("    end");
            } else {
                const size_t tag = TagSize(TagOf(*f, kind.wire));
                Line(fmt::format("    if {} ~= {} then", value, kind.defaultValue));
                Line(fmt::format("        size = size + {} + Out.Compute{}Size({})", tag, kind.stream, value));
                Line("    end");
            }
        }
        Line("    return size");
        Line("end");
    }

    void MergeFrom() {
        Line("");
        Line(Head("MergeFrom", "input"));
        Line("    while true do");
        Line("        local tag = input:ReadTag()");
        Line("        if tag == 0 then");
        Line("            break");
        for (const FieldDescriptor* f : _fields) {
            const std::string value = "self." + f->name();
            if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
                const std::string type = "Proto." + f->message_type()->name();
                Line(fmt::format("        elseif tag == {} then",
                                 TagOf(*f, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)));
                if (f->is_repeated()) {
                    Line(fmt::format("            {0}[#{0} + 1] = ReadMessage(input, {1}.New())", value, type));
                } else {
                    Line(fmt::format("            {0} = ReadMessage(input, {0} or {1}.New())", value, type));
                }
                continue;
            }
            const Kind kind = KindOf(*f);
            if (f->is_repeated()) {
                // Packed or not, whatever the writer chose.
                if (kind.wire != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
                    Line(fmt::format("        elseif tag == {} then",
                                     TagOf(*f, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)));
                    Line("            local outer = input:PushLimit(input:ReadLength())");
                    Line(fmt::format("            while not input.IsAtEnd do {0}[#{0} + 1] = input:Read{1}() end",
                                     value, kind.stream));
                    Line("            input:PopLimit(outer)");
                }
                Line(fmt::format("        elseif tag == {} then", TagOf(*f, kind.wire)));
                Line(fmt::format("            {0}[#{0} + 1] = input:Read{1}()", value, kind.stream));
            } else {
                Line(fmt::format("        elseif tag == {} then", TagOf(*f, kind.wire)));
                Line(fmt::format("            {} = input:Read{}()", value, kind.stream));
            }
        }
        Line("        else");
        Line("            input:SkipLastField()");
        Line("        end");
        Line("    end");
        Line("end");
    }

    const Descriptor& _m;
    std::string& _out;
    std::vector<const FieldDescriptor*> _fields;
};

void WriteEnum(const EnumDescriptor& e, std::string& out) {
    CheckName(e.name(), e.full_name());
    out += fmt::format("\nProto.{} = {{", e.name());
    for (int i = 0; i < e.value_count(); ++i) {
        CheckName(e.value(i)->name(), e.value(i)->full_name());
        out += fmt::format("{}{} = {}", i ? ", " : "", e.value(i)->name(), e.value(i)->number());
    }
    out += "}\n";
}

void WriteNested(const Descriptor& message) {
    if (message.nested_type_count() > 0 || message.enum_type_count() > 0)
        throw std::runtime_error(message.full_name() +
                                 ": nested messages and enumerations are not supported; declare them at file level");
}

constexpr const char* kPreamble = R"(-- The messages of {0} as script messages over the wire streams.
-- Generated by cardsalon-protolua from {0}: do not edit; change the .proto
-- and generate again (docs/game-protocol.md says how).
local Proto = {{}}

local Message = class("Proto.Message", IMessage)
Proto.Message = Message

-- The message's bytes, and a message of a class read from bytes (a Lua
-- error for bytes that are not the wire format).
function Message:ToBytes()
    return AdaptIMessage.Wrap(self):ToByteArray()
end

function Message.Parse(messageClass, bytes)
    local message = messageClass.New()
    message:MergeFrom(CodedInputStream.New(bytes))
    return message
end
)";

// Helpers the generated methods call, each written only when a method uses it.
struct Helper {
    std::string_view name;
    std::string_view code;
};
constexpr std::array<Helper, 4> kHelpers = {{
    {"Out", "local Out = CodedOutputStream\n"},
    {"MessageSize", R"(
local function MessageSize(message)
    local length = message:CalculateSize()
    return Out.ComputeLengthSize(length) + length
end
)"},
    {"PackedSize", R"(
local function PackedSize(values, size)
    local length = 0
    for _, value in ipairs(values) do length = length + size(value) end
    return length
end
)"},
    {"ReadMessage", R"(
local function ReadMessage(input, message)
    local outer = input:PushLimit(input:ReadLength())
    message:MergeFrom(input)
    input:PopLimit(outer)
    return message
end
)"},
}};

bool Uses(const std::string& code, std::string_view name) {
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        const char after = at + name.size() < code.size() ? code[at + name.size()] : ' ';
        if (after == '(' || after == '.') return true;
    }
    return false;
}

}  // namespace

std::string ProtoLua::Generate(const FileDescriptor& file) {
    if (file.syntax() != FileDescriptor::SYNTAX_PROTO3)
        throw std::runtime_error(file.name() + ": only proto3 files are supported");
    std::string body;
    for (int i = 0; i < file.enum_type_count(); ++i) WriteEnum(*file.enum_type(i), body);
    for (int i = 0; i < file.message_type_count(); ++i) {
        MessageWriter writer(*file.message_type(i), body);
        WriteNested(*file.message_type(i));
        writer.Write();
    }
    std::string out = fmt::format(kPreamble, file.name());
    // The helpers the body uses, and those they use in turn; written in their list's order.
    std::array<bool, kHelpers.size()> needed{};
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < kHelpers.size(); ++i) {
            bool used = Uses(body, kHelpers[i].name);
            for (size_t j = 0; j < kHelpers.size(); ++j)
                used = used || (needed[j] && Uses(std::string(kHelpers[j].code), kHelpers[i].name));
            if (used && !needed[i]) needed[i] = changed = true;
        }
    }
    std::string helpers;
    for (size_t i = 0; i < kHelpers.size(); ++i)
        if (needed[i]) helpers += kHelpers[i].code;
    if (!helpers.empty()) out += "\n" + helpers;
    return out + body + "\nreturn Proto\n";
}

}  // namespace cs::protocol

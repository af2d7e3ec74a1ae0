/*
 * Checks that the Lua message classes written by ProtoLua read and write the same bytes as the C++
 * protocol buffers library. A test takes a file descriptor, either the compiled game protocol or
 * one that BuiltFile builds at run time, generates Lua from it and loads that beside a small
 * driver script. Fill gives a C++ message non-default values through reflection, Serialize turns
 * it into bytes, and the driver parses and rewrites them in Lua for comparison. LoadGenerated has
 * to run before Call, since the driver is part of the assembly it loads. Two further tests cover
 * descriptors the generator refuses and the committed Proto.lua.
 */
#include "protocol/ProtoLua.h"

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game-protocol.pb.h"
#include "scripthost/ILRTFixture.h"
#include "scripthost/LuaAssembly.h"

namespace cs::test {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using protocol::ProtoLua;
using ::testing::HasSubstr;

// Any message of the compiled protocol leads to its file descriptor; LoginRequest is just the one
// used. Generated descriptors live until the program ends, so the reference stays valid.
const FileDescriptor& GameProtocol() {
    return *cardsalon::game::LoginRequest::descriptor()->file();
}

// Every kind a message field can have, in a file of its own: each scalar kind
// once and repeated (numbers packed), nested messages once and repeated, an
// enumeration, and field numbers whose tags take two and three bytes.
constexpr const char* kKindsProto = R"pb(
  name: "kinds.proto" syntax: "proto3" package: "kinds"
  enum_type { name: "Suit" value { name: "Spade" number: 0 } value { name: "Heart" number: 1 } }
  message_type { name: "Leaf" field { name: "n" number: 1 type: TYPE_SINT32 label: LABEL_OPTIONAL } }
  message_type {
    name: "Kinds"
    field { name: "i32" number: 1 type: TYPE_INT32 label: LABEL_OPTIONAL }
    field { name: "i64" number: 2 type: TYPE_INT64 label: LABEL_OPTIONAL }
    field { name: "u32" number: 3 type: TYPE_UINT32 label: LABEL_OPTIONAL }
    field { name: "u64" number: 4 type: TYPE_UINT64 label: LABEL_OPTIONAL }
    field { name: "s32" number: 5 type: TYPE_SINT32 label: LABEL_OPTIONAL }
    field { name: "s64" number: 6 type: TYPE_SINT64 label: LABEL_OPTIONAL }
    field { name: "f32" number: 7 type: TYPE_FIXED32 label: LABEL_OPTIONAL }
    field { name: "f64" number: 8 type: TYPE_FIXED64 label: LABEL_OPTIONAL }
    field { name: "sf32" number: 9 type: TYPE_SFIXED32 label: LABEL_OPTIONAL }
    field { name: "sf64" number: 10 type: TYPE_SFIXED64 label: LABEL_OPTIONAL }
    field { name: "flag" number: 11 type: TYPE_BOOL label: LABEL_OPTIONAL }
    field { name: "single" number: 12 type: TYPE_FLOAT label: LABEL_OPTIONAL }
    field { name: "twice" number: 13 type: TYPE_DOUBLE label: LABEL_OPTIONAL }
    field { name: "text" number: 14 type: TYPE_STRING label: LABEL_OPTIONAL }
    field { name: "raw" number: 15 type: TYPE_BYTES label: LABEL_OPTIONAL }
    field { name: "suit" number: 16 type: TYPE_ENUM type_name: ".kinds.Suit" label: LABEL_OPTIONAL }
    field { name: "leaf" number: 17 type: TYPE_MESSAGE type_name: ".kinds.Leaf" label: LABEL_OPTIONAL }
    field { name: "leaves" number: 18 type: TYPE_MESSAGE type_name: ".kinds.Leaf" label: LABEL_REPEATED }
    field { name: "ints" number: 19 type: TYPE_INT32 label: LABEL_REPEATED }
    field { name: "zigzags" number: 20 type: TYPE_SINT64 label: LABEL_REPEATED }
    field { name: "fixeds" number: 21 type: TYPE_FIXED32 label: LABEL_REPEATED }
    field { name: "doubles" number: 22 type: TYPE_DOUBLE label: LABEL_REPEATED }
    field { name: "texts" number: 23 type: TYPE_STRING label: LABEL_REPEATED }
    field { name: "raws" number: 24 type: TYPE_BYTES label: LABEL_REPEATED }
    field { name: "suits" number: 25 type: TYPE_ENUM type_name: ".kinds.Suit" label: LABEL_REPEATED }
    field { name: "far" number: 300 type: TYPE_INT32 label: LABEL_OPTIONAL }
    field { name: "farther" number: 20000 type: TYPE_STRING label: LABEL_OPTIONAL }
  }
)pb";

// A file built from its descriptor text, in a pool of its own.
class BuiltFile {
public:
    // Parses the text into a descriptor message and builds it in the private pool. Either failure
    // throws, so a constructed object has a non-null file, and a mistake in a test's descriptor
    // text shows up here and not as a generator error.
    explicit BuiltFile(const std::string& text) {
        google::protobuf::FileDescriptorProto proto;
        if (!google::protobuf::TextFormat::ParseFromString(text, &proto))
            throw std::runtime_error("bad descriptor text");
        file = _pool.BuildFile(proto);
        if (!file) throw std::runtime_error("the descriptor does not build");
    }
    // The type must come from this object's own pool. The message depends on _factory, so it has
    // to be destroyed before the BuiltFile is.
    std::unique_ptr<Message> New(const Descriptor& type) { return std::unique_ptr<Message>(_factory.GetPrototype(&type)->New()); }

    // Owned by _pool, like the message and field descriptors reached through it; none of them may
    // be used after this object is gone.
    const FileDescriptor* file = nullptr;

private:
    // Declared before _factory, which takes its address. Members are destroyed in reverse order,
    // so the factory goes before the descriptors it works with.
    google::protobuf::DescriptorPool _pool;
    google::protobuf::DynamicMessageFactory _factory{&_pool};
};

// Sets every field to a value unlike its default (repeated ones to two values, the
// second unlike the first): negative numbers in their ten bytes, the unsigned kinds
// above their signed range, text outside ASCII.
void Fill(Message& message, int depth = 0) {
    // Reflection lets the same code fill compiled messages and dynamic ones, without knowing their
    // fields in advance.
    const Descriptor& type = *message.GetDescriptor();
    const google::protobuf::Reflection& r = *message.GetReflection();
    for (int i = 0; i < type.field_count(); ++i) {
        const FieldDescriptor* f = type.field(i);
        const int count = f->is_repeated() ? 2 : 1;
        for (int n = 0; n < count; ++n) {
            // Reflection has separate calls for repeated and single fields, and using the wrong
            // one is a fatal error. Hence each case below picks between Add and Set.
            const bool add = f->is_repeated();
            switch (f->cpp_type()) {
                case FieldDescriptor::CPPTYPE_INT32:
                    // A repeated field gets -5 and then -6. As an int32 varint a negative number
                    // is sign-extended to 64 bits, which is why it takes ten bytes, while the
                    // sint32 kind shares this case and is written in zigzag form.
                    add ? r.AddInt32(&message, f, -5 - n) : r.SetInt32(&message, f, -5 - n);
                    break;
                case FieldDescriptor::CPPTYPE_INT64:
                    add ? r.AddInt64(&message, f, -(int64_t{1} << 40) - n) : r.SetInt64(&message, f, -(int64_t{1} << 40));
                    break;
                case FieldDescriptor::CPPTYPE_UINT32:
                    add ? r.AddUInt32(&message, f, 0xFFFFFFF0u + static_cast<uint32_t>(n))
                        : r.SetUInt32(&message, f, 0xFFFFFFF0u);
                    break;
                case FieldDescriptor::CPPTYPE_UINT64:
                    add ? r.AddUInt64(&message, f, ~uint64_t{0} - static_cast<uint64_t>(n))
                        : r.SetUInt64(&message, f, ~uint64_t{0});
                    break;
                case FieldDescriptor::CPPTYPE_BOOL:
                    add ? r.AddBool(&message, f, n == 0) : r.SetBool(&message, f, true);
                    break;
                case FieldDescriptor::CPPTYPE_FLOAT:
                    // 1.5 and 2.5, like -2.25 and -3.25 below, are exact in binary, so no rounding
                    // on the way through Lua can blur the comparison.
                    add ? r.AddFloat(&message, f, 1.5f + static_cast<float>(n)) : r.SetFloat(&message, f, 1.5f);
                    break;
                case FieldDescriptor::CPPTYPE_DOUBLE:
                    add ? r.AddDouble(&message, f, -2.25 - n) : r.SetDouble(&message, f, -2.25);
                    break;
                case FieldDescriptor::CPPTYPE_STRING: {
                    // TYPE_STRING and TYPE_BYTES share one C++ type but need different values:
                    // proto3 strings must be valid UTF-8, while bytes may hold a zero and 0xff.
                    // The explicit length 2 keeps the zero byte from ending the literal.
                    const std::string text = f->type() == FieldDescriptor::TYPE_BYTES
                                                 ? std::string("\0\xff", 2) + std::to_string(n)
                                                 : "斗地主 " + f->name() + std::to_string(n);
                    add ? r.AddString(&message, f, text) : r.SetString(&message, f, text);
                    break;
                }
                case FieldDescriptor::CPPTYPE_ENUM: {
                    // Takes the number of the last declared value, and one less for the second
                    // element. For Suit this is 1, so a repeated field gets 1 and then 0, which
                    // also puts the default value into a packed list.
                    const int last = f->enum_type()->value(f->enum_type()->value_count() - 1)->number();
                    add ? r.AddEnumValue(&message, f, last - n) : r.SetEnumValue(&message, f, last);
                    break;
                }
                case FieldDescriptor::CPPTYPE_MESSAGE:
                    // The depth limit ends the recursion for message types that contain
                    // themselves. The top message has depth 0, its children 1 and their children
                    // 2; at depth 2 message fields stay unset, and no empty element is added for
                    // them either.
                    if (depth < 2) Fill(add ? *r.AddMessage(&message, f) : *r.MutableMessage(&message, f), depth + 1);
                    break;
            }
        }
    }
}

Bytes Serialize(const Message& message) {
    const std::string bytes = message.SerializeAsString();
    return Bytes(bytes.begin(), bytes.end());
}

// The C++ side relies on the order of the table RoundTrip returns: entry 0 holds the written bytes
// and entry 1 the computed size. The require path must match the name HotFix/Proto.lua given to
// the generated code in LoadGenerated.
const char* kDriver = R"(
local Proto = require("HotFix.Proto")
local Driver = class("ProtoTest.Driver")

-- Reads a message of the named class and writes it again, with its computed size.
function Driver.RoundTrip(name, bytes)
    local message = Proto.Message.Parse(Proto[name], bytes)
    return {message:ToBytes(), AdaptIMessage.Wrap(message):CalculateSize()}
end

-- A message of the named class at its defaults, written.
function Driver.Empty(name)
    return Proto[name].New():ToBytes()
end
return Driver
)";

// The generated Lua of a file, loaded in a script host with a driver.
class GeneratedLua : public ILRTTest {
protected:
    // Packs the generated code and the driver into one assembly, writes it where the script host
    // loads packages from, and loads it. A failed ASSERT here only leaves this helper, so the
    // calling test carries on.
    void LoadGenerated(const FileDescriptor& file) {
        const std::vector<uint8_t> code =
            LuaAssembly::Write({{"HotFix/Proto.lua", ProtoLua::Generate(file)}, {"ProtoTest/Driver.lua", kDriver}});
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Load reads it.
        std::ofstream(Dir() + "/package/HotFixProject.dll", std::ios::binary)
            .write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
        ASSERT_EQ(Load(-1, "HotFixProject"), -1);
    }
    Value Call(const char* method, std::vector<Value> args) {
        return setup->ExecuteMethod(-1, "ProtoTest", "Driver", method, {}, args);
    }
    // Lua has one string type for text and binary data, so a result may arrive as either kind of
    // value; both are reduced to plain bytes.
    static Bytes BytesOf(const Value& value) {
        if (value.IsBytes()) return value.AsBytes();
        return Bytes(value.AsString().begin(), value.AsString().end());
    }

    // Each message, filled, read by Lua and written again: the same bytes as the C++
    // writer's, in the size CalculateSize gives; a message at its defaults is empty.
    void ExpectEveryMessageRoundTrips(const FileDescriptor& file,
                                      const std::function<std::unique_ptr<Message>(const Descriptor&)>& make) {
        // Visits top-level messages only. That covers the whole file, because the generator
        // refuses nested message types.
        for (int i = 0; i < file.message_type_count(); ++i) {
            const Descriptor& type = *file.message_type(i);
            SCOPED_TRACE(type.full_name());
            std::unique_ptr<Message> message = make(type);
            Fill(*message);
            const Bytes bytes = Serialize(*message);
            // The driver finds the class by its short name, so type.name() is passed and not the
            // full name with the package.
            const Value back = Call("RoundTrip", {Value(type.name()), Value(bytes)});
            ASSERT_TRUE(back.IsList()) << back.ToString();
            const Bytes written = BytesOf(back.AsList()[0]);
            EXPECT_EQ(written, bytes);
            EXPECT_EQ(back.AsList()[1].AsInt(), static_cast<int64_t>(bytes.size()));
            // Reading Lua's bytes back with the C++ parser also compares the two messages field by
            // field, so a failure can be told apart from a mere difference in encoding.
            std::unique_ptr<Message> parsed = make(type);
            ASSERT_TRUE(parsed->ParseFromArray(written.data(), static_cast<int>(written.size())));
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*parsed, *message));
            EXPECT_TRUE(BytesOf(Call("Empty", {Value(type.name())})).empty());
        }
    }
    std::string Dir() const { return _dir; }
};

TEST_F(GeneratedLua, EveryGameMessageRoundTripsBetweenTheGeneratedCppAndLua) {
    LoadGenerated(GameProtocol());
    // The generated factory yields the compiled C++ classes, so this compares Lua with the code
    // the program itself uses, while the next test uses dynamic messages.
    ExpectEveryMessageRoundTrips(GameProtocol(), [](const Descriptor& type) {
        return std::unique_ptr<Message>(
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(&type)->New());
    });
    // The frame commands come from the options; enumerations are tables.
    EXPECT_EQ(setup->GetFieldValue(-1, "Proto", "HeartbeatReply", "command", {}).ToString(), "{main: 10, sub: 6}");
}

TEST_F(GeneratedLua, EveryFieldKindRoundTrips) {
    BuiltFile kinds(kKindsProto);
    LoadGenerated(*kinds.file);
    ExpectEveryMessageRoundTrips(*kinds.file, [&](const Descriptor& type) { return kinds.New(type); });

    // Unknown fields, a known field of another wire type, and repeated numbers sent
    // unpacked are read as protocol buffers read them.
    const std::pair<const char*, Bytes> cases[] = {
        {"unknown varint, fixed and length-delimited fields", {0xf8, 0x07, 0x01, 0x0d, 1, 2, 3, 4, 0x92, 0x03, 1, 'x', 0x08, 0x07}},
        {"the int32 field sent as a string", {0x0a, 0x01, 'x', 0x08, 0x07}},
        {"packed field sent unpacked", {0x98, 0x01, 0x03, 0x98, 0x01, 0x04, 0x08, 0x07}},
    };
    // A tag is the field number times 8 plus the wire type. In the first input 0xf8 0x07 is 1016,
    // field 127 as a varint; 0x0d is field 1 as fixed32; 0x92 0x03 is 402, field 50 with a length.
    // In the last, 0x98 0x01 is 152, field 19 as a varint, sent twice. All three end with 0x08
    // 0x07, i32 = 7, which shows that reading goes on correctly after the odd part.
    for (const auto& [what, input] : cases) {
        SCOPED_TRACE(what);
        std::unique_ptr<Message> expected = kinds.New(*kinds.file->FindMessageTypeByName("Kinds"));
        ASSERT_TRUE(expected->ParseFromArray(input.data(), static_cast<int>(input.size())));
        // The C++ parser keeps unknown fields and would write them again, while the Lua classes
        // are expected to drop them. The first two cases thus come back as just 08 07, and the
        // third as 08 07 9a 01 02 03 04, with the numbers packed.
        expected->DiscardUnknownFields();
        const Value back = Call("RoundTrip", {Value("Kinds"), Value(input)});
        ASSERT_TRUE(back.IsList()) << back.ToString();
        EXPECT_EQ(BytesOf(back.AsList()[0]), Serialize(*expected));
    }
}

TEST(ProtoLuaTest, RefusesWhatItCannotWrite) {
    // Each body is the inside of one message. A map is described as a repeated field of a nested
    // entry type, so its case also shows that the map is reported and not the nested message.
    const struct {
        const char* what;
        const char* message;
        const char* says;
    } cases[] = {
        {"a map", R"pb(name: "M" field { name: "m" number: 1 type: TYPE_MESSAGE type_name: ".t.M.MEntry" label: LABEL_REPEATED }
                   nested_type { name: "MEntry" options { map_entry: true }
                     field { name: "key" number: 1 type: TYPE_STRING label: LABEL_OPTIONAL }
                     field { name: "value" number: 2 type: TYPE_INT32 label: LABEL_OPTIONAL } })pb",
         "t.M.m: maps are not supported"},
        {"a oneof", R"pb(name: "M" oneof_decl { name: "o" }
                   field { name: "a" number: 1 type: TYPE_INT32 label: LABEL_OPTIONAL oneof_index: 0 })pb",
         "t.M.a: oneofs and optional fields are not supported"},
        {"a keyword", R"pb(name: "M" field { name: "end" number: 1 type: TYPE_INT32 label: LABEL_OPTIONAL })pb",
         "the name end is a Lua keyword"},
        {"a nested message", R"pb(name: "M" nested_type { name: "N" })pb", "nested messages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is named t.proto with package t, which is where the "t.M." prefix in the
        // expected errors comes from. The closing brace ends the message_type opened in the
        // header.
        BuiltFile file(std::string(R"pb(name: "t.proto" syntax: "proto3" package: "t" message_type {)pb") + c.message + "}");
        EXPECT_THAT([&] { ProtoLua::Generate(*file.file); }, ::testing::ThrowsMessage<std::runtime_error>(HasSubstr(c.says)));
    }
}

// The lobby's message classes are generated; the committed file must be what the generator writes.
TEST(ProtoLuaTest, TheLobbysProtoLuaIsCurrent) {
    // Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
    // cannot be opened reads as empty and fails it.
    std::ifstream in(std::string(CARDSALON_TEST_DIR) + "/../content/lobby/code/HotFix/Proto.lua", std::ios::binary);
    std::stringstream committed;
    committed << in.rdbuf();
    // EXPECT_TRUE on the comparison, unlike EXPECT_EQ, keeps both whole files out of the failure
    // output and leaves just the instruction.
    EXPECT_TRUE(committed.str() == ProtoLua::Generate(GameProtocol()))
        << "content/lobby/code/HotFix/Proto.lua is not what cardsalon-protolua writes from "
           "docs/game-protocol.proto: run `cmake --build <build folder> --target protolua` and commit it";
}

}  // namespace
}  // namespace cs::test

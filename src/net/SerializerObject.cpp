/*
 * Converts Values to and from MessagePack and scrambles content bytes by XOR with a repeating pass
 * phrase. Writing walks a Value recursively in Pack and appends to one byte array through
 * BytesWriter; reading lets msgpack's parser drive ValueReader, which assembles the containers on
 * its own stack. Both directions apply the same depth limit, and their failures go through
 * Refused, which logs the text and returns it beside a default value. The only state shared
 * between calls is the pass phrase, copied and replaced under gPasswdLock.
 */
#include "net/SerializerObject.h"

#include <fmt/format.h>

#include <bit>
#include <limits>
#include <msgpack.hpp>
#include <mutex>
#include <vector>

#include "engine/Log.h"

// The pass phrase the content packer scrambles with. A build for another
// content server defines its own (-DCARDSALON_CONTENT_PASSWD="...").
#ifndef CARDSALON_CONTENT_PASSWD
#define CARDSALON_CONTENT_PASSWD "c5Q!r8Lw#2Zp@7Nx$4Vk%9Tb^1Hm&6Jd"
#endif

namespace cs {

namespace {

// Being constexpr, this one rule serves both the compile-time check of the build setting and the
// run-time check in SetPasswd.
constexpr bool IsPassPhrase(std::string_view text) {
    if (text.size() != 32) return false;
    // Bytes from 0x80 up fail whether char is signed (negative, so below 0x20) or unsigned (above
    // 0x7e).
    for (const char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}
static_assert(IsPassPhrase(CARDSALON_CONTENT_PASSWD),
              "CARDSALON_CONTENT_PASSWD must be 32 printable ASCII characters");

// Guards the string behind PasswdSlot: Passwd may be copying it on one thread while SetPasswd
// assigns it on another.
std::mutex gPasswdLock;

// The caller holds gPasswdLock for as long as it uses the returned reference. The local static is
// built on the first call, so it is ready even for a call made during static initialisation.
std::string& PasswdSlot() {
    static std::string passwd = CARDSALON_CONTENT_PASSWD;
    return passwd;
}

// Logs before the text is moved into the result; the other way round the log line would lose its
// text.
template <class T>
CodecResult<T> Refused(std::string text) {
    Log::Warning(text);
    return {T{}, std::move(text)};
}

// msgpack's packer writes through any type with write(data, size).
struct BytesWriter {
    Bytes& out;
    void write(const char* data, size_t size) {
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(data),
                   reinterpret_cast<const uint8_t*>(data) + size);
    }
};
using Packer = msgpack::packer<BytesWriter>;

// MessagePack stores lengths and counts in at most 32 bits. Sizes are compared with this before
// they are narrowed to uint32_t; otherwise a size of 2^32 + 5 would be declared as 5 and the rest
// read as further values.
constexpr size_t kMaxPiece = std::numeric_limits<uint32_t>::max();

// msgpack's packer writes whole doubles as integers; a float stays a float64.
void PackFloat64(BytesWriter& writer, double value) {
    // Emits the float64 marker and then the bits, highest byte first. For 1.0 the bits are
    // 0x3FF0000000000000, so the shifts by 56 and 48 give 3F and F0 and the remaining six bytes
    // are 0.
    const auto bits = std::bit_cast<uint64_t>(value);
    char encoded[9] = {static_cast<char>(0xCB)};
    for (int i = 0; i < 8; ++i) encoded[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
    writer.write(encoded, sizeof encoded);
}

// Writes one value; returns an error text, empty on success.
std::string Pack(BytesWriter& writer, const Value& value, int depth) {
    // The packer only refers to the writer, so each recursion level can make its own and still
    // append to the same output. After an error the bytes written so far remain there;
    // SerializeBinary discards them.
    Packer packer(writer);
    switch (value.GetKind()) {
        case Value::Kind::Nil:
            packer.pack_nil();
            return {};
        case Value::Kind::Bool:
            value.AsBool() ? packer.pack_true() : packer.pack_false();
            return {};
        case Value::Kind::Int:
            packer.pack_int64(value.AsInt());
            return {};
        case Value::Kind::Float:
            PackFloat64(writer, value.AsFloat());
            return {};
        case Value::Kind::String:
            if (value.AsString().size() > kMaxPiece) return "a string is too long for MessagePack";
            packer.pack_str(static_cast<uint32_t>(value.AsString().size()));
            packer.pack_str_body(value.AsString().data(), static_cast<uint32_t>(value.AsString().size()));
            return {};
        case Value::Kind::Bytes:
            if (value.AsBytes().size() > kMaxPiece) return "a byte array is too long for MessagePack";
            packer.pack_bin(static_cast<uint32_t>(value.AsBytes().size()));
            packer.pack_bin_body(reinterpret_cast<const char*>(value.AsBytes().data()),
                                 static_cast<uint32_t>(value.AsBytes().size()));
            return {};
        // Containers leave the switch for the depth check, while scalars have returned by then. So
        // 64 nested lists around an integer are accepted: the innermost list has depth 63, and the
        // integer at depth 64 never meets the check.
        case Value::Kind::List:
        case Value::Kind::Map:
            break;
        default:
            return fmt::format("a value of kind {} cannot be serialized", value.KindName());
    }
    // A list that holds itself also ends here, at the depth limit.
    if (depth >= SerializerObject::kMaxDepth)
        return fmt::format("values nest deeper than {}", SerializerObject::kMaxDepth);
    if (value.IsList()) {
        if (value.AsList().size() > kMaxPiece) return "a list is too long for MessagePack";
        // The header promises a count, so exactly that many items must follow it; an item that
        // fails therefore ends the whole serialisation instead of being skipped.
        packer.pack_array(static_cast<uint32_t>(value.AsList().size()));
        for (const Value& item : value.AsList())
            if (std::string error = Pack(writer, item, depth + 1); !error.empty()) return error;
        return {};
    }
    if (value.AsMap().size() > kMaxPiece) return "a map is too long for MessagePack";
    packer.pack_map(static_cast<uint32_t>(value.AsMap().size()));
    for (const auto& [key, item] : value.AsMap()) {
        if (key.size() > kMaxPiece) return "a map key is too long for MessagePack";
        packer.pack_str(static_cast<uint32_t>(key.size()));
        packer.pack_str_body(key.data(), static_cast<uint32_t>(key.size()));
        if (std::string error = Pack(writer, item, depth + 1); !error.empty()) return error;
    }
    return {};
}

// A visitor of msgpack's parser that builds the Value as the events come,
// with its own stack of open containers: nothing is allocated for a
// container's declared size, and nesting is bounded without recursion.
class ValueReader {
public:
    bool visit_nil() { return Put(Value()); }
    bool visit_boolean(bool v) { return Put(Value(v)); }
    // Value holds signed 64-bit integers: 9223372036854775807 is accepted, one more is refused
    // rather than wrapped to a negative number.
    bool visit_positive_integer(uint64_t v) {
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return Fail(fmt::format("integer {} does not fit in 64 signed bits", v));
        return Put(Value(static_cast<int64_t>(v)));
    }
    bool visit_negative_integer(int64_t v) { return Put(Value(v)); }
    bool visit_float32(float v) { return Put(Value(v)); }
    bool visit_float64(double v) { return Put(Value(v)); }
    // Copies the text, because the pointer refers to the parser's input. The explicit size keeps
    // zero bytes inside the string.
    bool visit_str(const char* v, uint32_t size) { return Put(Value(std::string(v, size))); }
    bool visit_bin(const char* v, uint32_t size) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(v);
        return Put(Value(Bytes(bytes, bytes + size)));
    }
    bool visit_ext(const char*, uint32_t) { return Fail("extension types are not supported"); }
    // The declared count is ignored; the list grows as its items are put.
    bool start_array(uint32_t) { return Open(Value::MakeList()); }
    bool start_array_item() { return true; }
    bool end_array_item() { return true; }
    bool end_array() { return Close(); }
    bool start_map(uint32_t) { return Open(Value::MakeMap()); }
    // Between this event and end_map_key, Put takes a value as the key of the innermost map, not
    // as an entry.
    bool start_map_key() {
        _inKey = true;
        return true;
    }
    bool end_map_key() {
        _inKey = false;
        return true;
    }
    bool start_map_value() { return true; }
    bool end_map_value() { return true; }
    bool end_map() { return Close(); }
    void parse_error(size_t, size_t at) { Fail(fmt::format("no MessagePack value at byte {}", at)); }
    void insufficient_bytes(size_t, size_t) { Fail("the data ends inside a value"); }
    // Part of the visitor interface msgpack expects. Strings and byte arrays are copied, so the
    // result never refers to the input buffer.
    bool referenced() const { return false; }
    void set_referenced(bool) {}

    // Complete only after a successful parse; until the outermost container closes, its content
    // still sits in _open.
    Value& Root() { return _root; }
    const std::string& Error() const { return _error; }

private:
    // A container still being filled. For a map, `key` is the last key read, waiting for its
    // value; a list leaves it empty.
    struct Container {
        Value value;
        std::string key;
    };

    // Keeps the first error, so a later report cannot hide the cause. The false it returns, passed
    // on by the visit methods, stops the parser.
    bool Fail(std::string error) {
        if (_error.empty()) _error = std::move(error);
        return false;
    }

    // Places a finished value: as the root when no container is open, else in the innermost one.
    // For {"a": [1]}, "a" becomes the map's pending key, 1 goes into the list, and Close then puts
    // the list into the map under "a".
    bool Put(Value v) {
        if (_open.empty()) {
            _root = std::move(v);
            return true;
        }
        Container& top = _open.back();
        if (top.value.IsList()) {
            top.value.AsList().push_back(std::move(v));
            return true;
        }
        if (_inKey) {
            if (!v.IsString()) return Fail("map keys must be strings");
            top.key = v.AsString();
            return true;
        }
        // The key is copied, not moved, so it is still there for the error text when emplace finds
        // it already present.
        if (!top.value.AsMap().emplace(top.key, std::move(v)).second)
            return Fail(fmt::format("map key \"{}\" appears twice", top.key));
        return true;
    }

    // Refuses a container used as a key at once, so _inKey needs no saving per level. The limit is
    // tested before the push: 64 containers may be open, as in Pack.
    bool Open(Value container) {
        if (_inKey) return Fail("map keys must be strings");
        if (_open.size() >= static_cast<size_t>(SerializerObject::kMaxDepth))
            return Fail(fmt::format("values nest deeper than {}", SerializerObject::kMaxDepth));
        _open.push_back({std::move(container), {}});
        return true;
    }

    // The container must be off the stack before Put runs, so that Put sees its parent as the
    // innermost one, or an empty stack for the root.
    bool Close() {
        Value done = std::move(_open.back().value);
        _open.pop_back();
        return Put(std::move(done));
    }

    std::vector<Container> _open;
    Value _root;
    std::string _error;
    bool _inKey = false;
};

}  // namespace

bool SerializerObject::PackXor(std::span<uint8_t> data, int len, std::string_view paswd) {
    if (paswd.empty()) {
        Log::Warning("PackXor: the pass phrase is empty");
        return false;
    }
    // The negative case is tested before the cast to an unsigned size, and both tests come before
    // any byte changes.
    if (len < 0 || static_cast<size_t>(len) > data.size()) {
        Log::Warning(fmt::format("PackXor: len {} is outside 0..{}", len, data.size()));
        return false;
    }
    XorAt(data.first(static_cast<size_t>(len)), paswd, 0);
    return true;
}

Bytes SerializerObject::Decryption(std::span<const uint8_t> data) {
    Bytes copy(data.begin(), data.end());
    // Passwd returns a copy; that temporary lives until XorAt returns, so the view of it stays
    // valid without holding the lock.
    XorAt(copy, Passwd(), 0);
    return copy;
}

void SerializerObject::XorAt(std::span<uint8_t> data, std::string_view paswd, uint64_t offset) {
    if (paswd.empty()) return;
    // Picks up the phrase where the previous chunk left off: with 32 characters, offset 70 starts
    // at index 6. The loop then wraps the index itself, sparing a division per byte.
    size_t k = static_cast<size_t>(offset % paswd.size());
    for (uint8_t& b : data) {
        b ^= static_cast<uint8_t>(paswd[k]);
        if (++k == paswd.size()) k = 0;
    }
}

std::string SerializerObject::Passwd() {
    std::lock_guard lock(gPasswdLock);
    return PasswdSlot();
}

bool SerializerObject::SetPasswd(std::string_view passwd) {
    // Checked before the lock is taken; a refused phrase leaves the current one in force.
    if (!IsPassPhrase(passwd)) {
        Log::Error("SerializerObject: the pass phrase must be 32 printable ASCII characters");
        return false;
    }
    std::lock_guard lock(gPasswdLock);
    PasswdSlot() = passwd;
    return true;
}

CodecResult<Bytes> SerializerObject::SerializeBinary(const Value& value) {
    Bytes out;
    BytesWriter writer{out};
    if (std::string error = Pack(writer, value, 0); !error.empty())
        return Refused<Bytes>("SerializeBinary: " + error);
    return {std::move(out), {}};
}

CodecResult<Value> SerializerObject::DeserializeBinary(std::span<const uint8_t> data) {
    ValueReader reader;
    size_t offset = 0;
    bool parsed = false;
    // An exception raised during the parse, for example by an allocation in the visitor, becomes
    // an ordinary refused result.
    try {
        parsed = msgpack::parse(reinterpret_cast<const char*>(data.data()), data.size(), offset, reader);
    } catch (const std::exception& e) {
        return Refused<Value>(fmt::format("DeserializeBinary: {}", e.what()));
    }
    if (!parsed) return Refused<Value>("DeserializeBinary: " + reader.Error());
    // The parser stops after one value and leaves `offset` behind it. Two nil bytes, for instance,
    // parse with offset 1 of 2 and are refused for the one left over.
    if (offset != data.size())
        return Refused<Value>(
            fmt::format("DeserializeBinary: {} bytes follow the value", data.size() - offset));
    return {std::move(reader.Root()), {}};
}

// Script values are immutable, so PackXor answers with the scrambled copy
// (nil when refused); failed (de)serialisations answer nil. Decryption hands
// the scramble to scripts, and with it the pass phrase (32 zero bytes come
// back as the phrase): the scramble is an obfuscation, no secret from the
// lobby code. Content is authenticated by the manifest signature
// ("version_info.sig"), not by the scramble.
CS_REFLECT(SerializerObject, "SerializerObject", "The content scramble and the binary form of values") {
    // `data` is the lambda's own copy, so it can be scrambled in place and then moved into the
    // answer.
    t.StaticMethod("PackXor", [](Bytes data, int len, std::string paswd) -> Value {
         return PackXor(data, len, paswd) ? Value(std::move(data)) : Value();
     }).Args({"data", "len", "paswd"});
    t.StaticMethod("Decryption", [](Bytes data) { return Decryption(data); }).Args({"data"});
    t.StaticMethod("SerializeBinary", [](Value value) -> Value {
         CodecResult<Bytes> result = SerializeBinary(value);
         return result.Ok() ? Value(std::move(result.value)) : Value();
     }).Args({"value"});
    // A refused result carries a default Value, which is nil, so scripts see the same answer for a
    // failure and for a correctly decoded nil.
    t.StaticMethod("DeserializeBinary", [](Bytes data) {
         return DeserializeBinary(data).value;
     }).Args({"data"});
}

}  // namespace cs

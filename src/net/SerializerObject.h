#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/Reflect.h"
#include "engine/Value.h"
#include "net/CodecResult.h"

namespace cs {

// The content scramble and the binary form of values. Stateless apart from
// the pass phrase setting; callable from any thread.
class SerializerObject {
    CS_STATIC_CLASS(SerializerObject)

    // XORs data[i] with byte (i mod length) of `paswd` for i below `len`;
    // applying it twice restores the data. Refused (logged, false, data
    // unchanged) for an empty pass phrase or a `len` outside 0..data size.
    static bool PackXor(std::span<uint8_t> data, int len, std::string_view paswd);

    // A copy of `data` scrambled (or unscrambled) with the build's pass phrase.
    static Bytes Decryption(std::span<const uint8_t> data);
    // The same scramble in place on a piece of a longer stream that starts
    // `offset` bytes into it, so a file can be unscrambled chunk by chunk.
    // Does nothing with an empty pass phrase.
    static void XorAt(std::span<uint8_t> data, std::string_view paswd, uint64_t offset);

    // The build's pass phrase, shared with the content packer: 32 printable
    // ASCII characters. Its default is the build setting
    // CARDSALON_CONTENT_PASSWD (a compile definition); SetPasswd replaces it
    // for the process and refuses anything else (logged without the value).
    static std::string Passwd();
    static bool SetPasswd(std::string_view passwd);

    // Values in MessagePack: nil, bool, int, float, string, bytes (bin),
    // list (array) and map (string keys) round-trip. Objects, records,
    // callables, script objects, cycles and nesting deeper than kMaxDepth
    // are refused with an error (logged).
    static constexpr int kMaxDepth = 64;
    static CodecResult<Bytes> SerializeBinary(const Value& value);
    // Reads exactly one value; trailing bytes, extension types, non-string
    // map keys, duplicate keys, integers beyond int64 and truncated input
    // are errors (logged).
    static CodecResult<Value> DeserializeBinary(std::span<const uint8_t> data);
};

}  // namespace cs

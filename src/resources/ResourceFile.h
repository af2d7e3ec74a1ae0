#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cs {

// One named value of a .NET ".resources" file. Only the fields of its kind are set.
struct ResourceEntry {
    enum class Kind {
        String,    // text
        Bytes,     // bytes (ByteArray)
        Stream,    // bytes
        Null,      // nothing
        Boolean,   // b
        Char,      // u (one UTF-16 code unit)
        Byte,      // u
        SByte,     // i
        Int16,     // i
        UInt16,    // u
        Int32,     // i
        UInt32,    // u
        Int64,     // i
        UInt64,    // u
        Single,    // f
        Double,    // f
        Decimal,   // bytes: the 16 raw bytes (lo, mid, hi, flags as int32 LE)
        DateTime,  // i: raw value, ticks in the low 62 bits, DateTimeKind in the top 2
        TimeSpan,  // i: ticks
    };

    std::string name;  // UTF-8
    Kind kind = Kind::Null;
    std::string text;  // UTF-8
    std::vector<uint8_t> bytes;
    int64_t i = 0;
    uint64_t u = 0;
    double f = 0;
    bool b = false;

    // The name without its first character (one whole UTF-8 sequence): code
    // packages and configuration files name their items after a one-character
    // prefix ("xHotFixProject", "_buff"). Empty for an empty name.
    std::string_view NameWithoutFirstCharacter() const;
};

// Reads the version-2 layout the .NET ResourceWriter writes. Serialized user
// types are rejected; we only store strings, byte arrays and primitives.
class ResourceReader {
public:
    // Returns the entries sorted by name (UTF-8 byte order, i.e. code point
    // order), or std::nullopt with a message in *error (when error is not
    // null) if the data is not a well-formed resource file.
    static std::optional<std::vector<ResourceEntry>> Read(std::span<const uint8_t> data, std::string* error);
};

// Builds a resource file byte for byte as the .NET ResourceWriter does
// (version 2, records in ordinal UTF-16 name order, hashes sorted).
class ResourceWriter {
public:
    // Throw std::invalid_argument for a name already added, a name or
    // string value that is not valid UTF-8, or an array over 2 GiB.
    void AddString(std::string name, std::string value);
    void AddBytes(std::string name, std::vector<uint8_t> value);
    // An entry of any kind, its value in the fields ResourceEntry names for
    // that kind (a Stream is written like a byte array with its own code).
    // Throws std::invalid_argument as above, for a number outside its kind's
    // range and for a Decimal that is not 16 bytes.
    void AddEntry(ResourceEntry entry);

    // Throws std::length_error if the file would exceed the format's 2 GiB offsets.
    std::vector<uint8_t> Generate() const;

    // The name hash the format stores (computed over the UTF-16 code units);
    // throws std::invalid_argument if utf8Name is not valid UTF-8.
    static int32_t NameHash(std::string_view utf8Name);

private:
    // Keyed by UTF-16 name; std::u16string orders by code unit, which is the
    // ordinal order .NET writes the records in.
    std::map<std::u16string, ResourceEntry> _items;
};

}  // namespace cs

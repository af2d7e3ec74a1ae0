/*
 * Renders a resource file as JSON for reading and comparing. ResourceReader decodes the entries,
 * EntryJson turns each into an object with its type name and a value, or hex for binary data, and
 * Json gathers them under their names.
 */
#include "pack/ResourceDump.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "resources/ResourceFile.h"

namespace cs::pack {

namespace {

using Kind = ResourceEntry::Kind;

const char* TypeName(Kind kind) {
    switch (kind) {
        case Kind::String:
            return "String";
        case Kind::Bytes:
            return "ByteArray";
        case Kind::Stream:
            return "Stream";
        case Kind::Null:
            return "Null";
        case Kind::Boolean:
            return "Boolean";
        case Kind::Char:
            return "Char";
        case Kind::Byte:
            return "Byte";
        case Kind::SByte:
            return "SByte";
        case Kind::Int16:
            return "Int16";
        case Kind::UInt16:
            return "UInt16";
        case Kind::Int32:
            return "Int32";
        case Kind::UInt32:
            return "UInt32";
        case Kind::Int64:
            return "Int64";
        case Kind::UInt64:
            return "UInt64";
        case Kind::Single:
            return "Single";
        case Kind::Double:
            return "Double";
        case Kind::Decimal:
            return "Decimal";
        case Kind::DateTime:
            return "DateTime";
        case Kind::TimeSpan:
            return "TimeSpan";
    }
    // Reached only for a value outside the cases above. EntryJson then writes the type without a
    // value.
    return "Unknown";
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) text += fmt::format("{:02x}", b);
    return text;
}

// Reads four bytes, lowest first: 78 56 34 12 gives 0x12345678. The caller must make sure that at
// + 3 is inside the vector.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// A .NET decimal (96-bit magnitude lo, mid, hi; flags with the scale in
// bits 16-23 and the sign in bit 31) as exact decimal text.
std::string DecimalText(const std::vector<uint8_t>& bytes) {
    // Needs 16 bytes: lo, mid and hi at 0, 4 and 8, the flags at 12.
    uint32_t limbs[3] = {Le32(bytes, 8), Le32(bytes, 4), Le32(bytes, 0)};  // most significant first
    const uint32_t flags = Le32(bytes, 12);
    const size_t scale = (flags >> 16) & 0xFF;
    std::string digits;
    // Long division of the 96-bit number by 10: each pass yields one digit, the lowest first. Zero
    // yields none and is filled in below.
    while (limbs[0] || limbs[1] || limbs[2]) {
        uint64_t remainder = 0;
        for (uint32_t& limb : limbs) {
            // The remainder is at most 9, so the quotient fits into 32 bits. With limbs 0, 1, 0
            // (4294967296) the last step divides 1 << 32, leaving 429496729 and the digit 6.
            const uint64_t current = remainder << 32 | limb;
            limb = static_cast<uint32_t>(current / 10);
            remainder = current % 10;
        }
        digits.push_back(static_cast<char>('0' + remainder));
    }
    // Pads so that a digit stands before the point: magnitude 5 with scale 2 becomes "500",
    // reversed "005", and then "0.05". Trailing zeros stay, so 150 with scale 2 gives "1.50".
    if (digits.size() <= scale) digits.append(scale + 1 - digits.size(), '0');
    std::reverse(digits.begin(), digits.end());
    if (scale > 0) digits.insert(digits.size() - scale, ".");
    // The sign is taken from the flags alone, so a negative zero prints as "-0".
    return (flags >> 31 ? "-" : "") + digits;
}

nlohmann::json EntryJson(const ResourceEntry& entry) {
    nlohmann::json json = {{"type", TypeName(entry.kind)}};
    switch (entry.kind) {
        case Kind::String:
            json["value"] = entry.text;
            break;
        case Kind::Bytes:
        case Kind::Stream:
            // Both kinds use the same key; the type tells them apart.
            json["hex"] = Hex(entry.bytes);
            break;
        case Kind::Null:
            json["value"] = nullptr;
            break;
        case Kind::Boolean:
            json["value"] = entry.b;
            break;
        case Kind::Char:
        case Kind::Byte:
        case Kind::UInt16:
        case Kind::UInt32:
        case Kind::UInt64:
            // A Char is written as its number, not as a character.
            json["value"] = entry.u;
            break;
        case Kind::SByte:
        case Kind::Int16:
        case Kind::Int32:
        case Kind::Int64:
        case Kind::DateTime:
        case Kind::TimeSpan:
            json["value"] = entry.i;
            break;
        case Kind::Single:
        case Kind::Double:
            // JSON has no NaN or infinity; the library writes them as null.
            json["value"] = entry.f;
            break;
        case Kind::Decimal:
            // Text and not a JSON number, because a reader using doubles would lose digits of a
            // 96-bit magnitude.
            json["value"] = DecimalText(entry.bytes);
            break;
    }
    return json;
}

}  // namespace

std::optional<std::string> ResourceDump::Json(std::span<const uint8_t> data, std::string* error) {
    std::optional<std::vector<ResourceEntry>> entries = ResourceReader::Read(data, error);
    if (!entries) return std::nullopt;
    nlohmann::json json = nlohmann::json::object();
    // The output is sorted by name, not in file order, and a repeated name keeps only its last
    // entry.
    for (const ResourceEntry& entry : *entries) json[entry.name] = EntryJson(entry);
    return json.dump(2) + "\n";
}

}  // namespace cs::pack

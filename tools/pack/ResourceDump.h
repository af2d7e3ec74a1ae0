#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cs::pack {

// The entries of a .NET resource file as one JSON object, for people who
// inspect a code package or "resconf":
//   {"<name>": {"type": "<.NET type name>", "value": <text or number>} or
//              {"type": "ByteArray" | "Stream", "hex": "<bytes>"}, ...}
// Null has the value null; Decimal its exact decimal text; DateTime its raw
// 64-bit value; TimeSpan its ticks; Char its UTF-16 code unit.
class ResourceDump {
public:
    // Two-space indented JSON with names sorted, or nullopt with the reader's
    // reason in *error when the bytes are not a well-formed resource file.
    static std::optional<std::string> Json(std::span<const uint8_t> data, std::string* error);
};

}  // namespace cs::pack

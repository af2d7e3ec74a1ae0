#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/Reflect.h"

namespace cs {

// Small stateless helpers for the scripts: random integers, number parsing,
// byte texts and the device's IPv4 address.
class VarekTools {
    CS_STATIC_CLASS(VarekTools)

    // baseValue + a uniform draw from [min, max], from a generator seeded
    // afresh on each call. Throws ArgumentError when min exceeds max.
    static int64_t RandomValue(int min, int max, int baseValue);

    // Decimal text (surrounding blanks and a leading sign allowed) as a 64-bit
    // integer; nullopt when it is not one or does not fit.
    static std::optional<int64_t> LongValueParser(std::string_view text);
    static std::optional<uint64_t> UlongValueParser(std::string_view text);

    // Each byte in decimal, joined by "-" (1, 255, 16 give "1-255-16").
    static std::string ToHexString(std::span<const uint8_t> bytes);

    // The first IPv4 address of the device's own host name, or "未知".
    static std::string GetIPAddress();
};

}  // namespace cs

/*
 * Implements stateless helpers and registers them for scripts. The two number parsers share one
 * template that reports bad text as nullopt, and the registration lambdas turn that into nil. Byte
 * lists from scripts are converted before printing, and a failed conversion becomes an
 * ArgumentError.
 */
#include "util/VarekTools.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <random>

namespace cs {

namespace {

// Decimal text with optional surrounding blanks and one leading sign.
template <class T>
std::optional<T> ParseDecimal(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    // A non-blank character exists at this point, so the backward search cannot return npos: " -5
    // " has first 1 and last 2, which keeps "-5".
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    // from_chars takes a minus sign but no plus, so the plus is removed by hand. The second test
    // keeps "+-5" from being read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "12a" parses as 12 without an error but stops before the end, while a
    // number too large for T sets the error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

int64_t VarekTools::RandomValue(int min, int max, int baseValue) {
    if (min > max) throw ArgumentError("RandomValue: min must not exceed max");
    std::random_device seed;
    std::mt19937 generator(seed());
    // The sum is formed in 64 bits, so a base of 2147483647 plus a draw of 1 gives 2147483648
    // instead of overflowing int.
    return static_cast<int64_t>(baseValue) + std::uniform_int_distribution<int64_t>(min, max)(generator);
}

std::optional<int64_t> VarekTools::LongValueParser(std::string_view text) {
    return ParseDecimal<int64_t>(text);
}

std::optional<uint64_t> VarekTools::UlongValueParser(std::string_view text) {
    return ParseDecimal<uint64_t>(text);
}

std::string VarekTools::ToHexString(std::span<const uint8_t> bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text += '-';
        text += std::to_string(bytes[i]);
    }
    return text;
}

std::string VarekTools::GetIPAddress() {
    char host[256] = {};
    // The last byte is held back from the call, so the zeroed buffer stays terminated.
    if (gethostname(host, sizeof host - 1) != 0) return "未知";
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return "未知";
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    // The address points into this list, so it may be freed only after inet_ntop has written the
    // text.
    freeaddrinfo(found);
    return ok ? text : "未知";
}

// Parsers give nil for text that is not a number; ToHexString takes nil as no bytes.
CS_REFLECT(VarekTools, "VarekTools",
           "Small helpers: random integers, number parsing, byte texts, the device's IPv4 address") {
    t.StaticMethod("RandomValue", &RandomValue);
    t.StaticMethod("LongValueParser", [](std::string text) {
         const auto value = LongValueParser(text);
         return value ? Value(*value) : Value();
     }).Args({"text"});
    t.StaticMethod("UlongValueParser", [](std::string text) {
         const auto value = UlongValueParser(text);
         return value ? ValueConv<uint64_t>::To(*value) : Value();
     }).Args({"text"});
    t.StaticMethod("ToHexString", [](Value bytes) {
         if (bytes.IsNil()) return std::string();
         Bytes data;
         std::string error;
         if (!ValueConv<Bytes>::From(bytes, data, error)) throw ArgumentError("argument 1: " + error);
         return ToHexString(data);
     }).Args({"bytes"});
    t.StaticMethod("GetIPAddress", &GetIPAddress);
}

}  // namespace cs

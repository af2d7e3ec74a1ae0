#include "platform/SecretText.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace cs {

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The inside of the JSON string literal of `text`.
std::string JsonEscaped(const std::string& text) {
    const std::string literal =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return literal.substr(1, literal.size() - 2);
}

}  // namespace

std::string MaskSecret(std::string_view secret) {
    if (secret.empty()) return "(none)";
    const size_t shown = std::min<size_t>(4, secret.size() / 4);
    // Never cut a UTF-8 sequence.
    size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(secret[cut]) & 0xC0) == 0x80) --cut;
    return std::string(secret.substr(0, cut)) + "…";
}

std::string RedactSecret(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    const std::string masked = MaskSecret(secret);
    const std::string raw(secret);
    const std::string once = JsonEscaped(raw);
    const std::string twice = JsonEscaped(once);
    // Longest forms first, so a shorter form never leaves part of a longer one.
    ReplaceAll(text, twice, masked);
    ReplaceAll(text, once, masked);
    ReplaceAll(text, raw, masked);
    return text;
}

}  // namespace cs

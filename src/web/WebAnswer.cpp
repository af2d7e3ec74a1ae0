/*
 * Decodes JSON text into the engine's Value in two stages. DecodeJson first lets the nlohmann
 * parser build a tree while a callback enforces the nesting and count bounds, then ToValue
 * converts that tree. Refusals leave through one lambda that fills in the reason.
 */
#include "web/WebAnswer.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace cs::web {

namespace {

using nlohmann::json;

// Recurses once per nesting level; the depth bound checked in DecodeJson is what limits the stack
// used here.
Value ToValue(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean:
            return Value(value.get<bool>());
        case json::value_t::number_integer:
            return Value(value.get<int64_t>());
        case json::value_t::number_unsigned: {
            const auto n = value.get<uint64_t>();
            // The parser stores non-negative integers as unsigned, so a plain 5 arrives here too.
            // 9223372036854775808 no longer fits int64_t and becomes a double, which may lose low
            // digits.
            if (n <= static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<int64_t>(n));
            return Value(static_cast<double>(n));
        }
        case json::value_t::number_float:
            return Value(value.get<double>());
        case json::value_t::string:
            return Value(value.get<std::string>());
        case json::value_t::array: {
            List items;
            items.reserve(value.size());
            for (const json& item : value) items.push_back(ToValue(item));
            return Value::MakeList(std::move(items));
        }
        case json::value_t::object: {
            Map items;
            for (const auto& [key, item] : value.items()) items.emplace(key, ToValue(item));
            return Value::MakeMap(std::move(items));
        }
        default:
            return Value();
    }
}

}  // namespace

std::optional<Value> DecodeJson(std::string_view text, std::string* error) {
    const auto fail = [&](std::string reason) -> std::optional<Value> {
        if (error) *error = std::move(reason);
        return std::nullopt;
    };
    if (text.size() > kMaxAnswerBytes)
        return fail(fmt::format("{} bytes, more than the {} taken", text.size(), kMaxAnswerBytes));
    bool tooDeep = false;
    size_t values = 0;
    // The parser keeps its nesting on the heap; past a bound everything after is discarded, so
    // nothing too deep or too large is built.
    const json parsed = json::parse(
        text,
        [&](int depth, json::parse_event_t event, json&) {
            // The outermost array or object has depth 0, so 32 levels pass and the 33rd sets
            // tooDeep.
            const bool opens =
                event == json::parse_event_t::array_start || event == json::parse_event_t::object_start;
            if (opens && depth >= kMaxJsonDepth) tooDeep = true;
            // Keys and closing events are not counted: {"a":[1,2]} makes 4 values, namely the
            // object, the array and two numbers.
            if (event == json::parse_event_t::value || opens) ++values;
            return !tooDeep && values <= kMaxJsonValues;
        },
        false);
    // The bounds are tested before is_discarded because the callback may drop only an inner part,
    // leaving an outer tree that looks valid but is incomplete.
    if (tooDeep) return fail(fmt::format("JSON nested more than {} deep", kMaxJsonDepth));
    if (values > kMaxJsonValues) return fail(fmt::format("JSON with more than {} values", kMaxJsonValues));
    if (parsed.is_discarded()) return fail("not JSON");
    return ToValue(parsed);
}

}  // namespace cs::web

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Value.h"

namespace cs::web {

// Bounds on what a web-service answer may hold before it is used.
inline constexpr size_t kMaxAnswerBytes = size_t{1} << 20;  // an answer's body
inline constexpr int kMaxJsonDepth = 32;                    // arrays and objects inside each other
inline constexpr size_t kMaxJsonValues = 100000;            // values of one answer, all levels

// `text` decoded as JSON into a Value: objects as maps, arrays as lists,
// integers as ints (those beyond 64 bits as floats), null as nil. Nothing,
// with the reason in `error`, when it is not JSON or passes a bound above.
std::optional<Value> DecodeJson(std::string_view text, std::string* error);

}  // namespace cs::web

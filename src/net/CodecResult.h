#pragma once

#include <string>

namespace cs {

// What a codec call gives back: its value, or, for malformed input, the
// reason (the value is then empty). Malformed network data is an expected
// failure, so it travels as a result and never as an exception.
template <class T>
struct CodecResult {
    T value{};
    std::string error;

    bool Ok() const { return error.empty(); }
};

}  // namespace cs

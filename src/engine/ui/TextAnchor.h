#pragma once

#include <cstdint>

namespace cs {

// Where content sits inside a rectangle (text, or the children of a layout group).
enum class TextAnchor : int32_t {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

// 0 left, 0.5 centre, 1 right; 0 bottom, 0.5 middle, 1 top.
inline float AnchorX(TextAnchor a) {
    return static_cast<float>(static_cast<int32_t>(a) % 3) * 0.5f;
}
inline float AnchorY(TextAnchor a) {
    return 1.0f - static_cast<float>(static_cast<int32_t>(a) / 3) * 0.5f;
}

}  // namespace cs

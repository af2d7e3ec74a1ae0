#pragma once

#include <cstdint>

namespace cs {

// The way a slider or scrollbar grows from its minimum to its maximum.
enum class SlideDirection : int32_t { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

inline bool IsVertical(SlideDirection d) {
    return d == SlideDirection::BottomToTop || d == SlideDirection::TopToBottom;
}
inline bool IsReversed(SlideDirection d) {
    return d == SlideDirection::RightToLeft || d == SlideDirection::TopToBottom;
}

}  // namespace cs

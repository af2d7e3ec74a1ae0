#pragma once

#include <cstdint>

namespace cs {

// What a text does with a line wider than its rectangle: Wrap breaks it into lines of the
// rectangle's width; Overflow lets it run past.
enum class HorizontalWrapMode : int32_t { Wrap, Overflow };

// What a text does with lines below its rectangle: Truncate leaves out every line that does
// not fit wholly; Overflow draws them past the rectangle.
enum class VerticalWrapMode : int32_t { Truncate, Overflow };

}  // namespace cs

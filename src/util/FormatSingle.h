#pragma once

#include <string>

namespace cs {

// The general text form of a single-precision number: at most 7 significant
// digits, no trailing zeros after the point, "NaN" / "Infinity" /
// "-Infinity" for those values. Never an exponent: large and tiny values are
// written out in full ("1E+10" reads "10000000000"), because the texts feed
// displays that have no exponent letters.
std::string FormatSingle(float value);

}  // namespace cs

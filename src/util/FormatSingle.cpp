/*
 * Writes a float as plain decimal text: fmt rounds it to 7 significant digits in exponent form,
 * and the point is then placed by hand.
 */
#include "util/FormatSingle.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace cs {

std::string FormatSingle(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return "0";

    // "d.dddddde±x": the 7 significant digits, rounded, and the exponent.
    const std::string sci = fmt::format("{:.6e}", std::fabs(static_cast<double>(value)));
    const std::string digits = sci.substr(0, 1) + sci.substr(2, 6);
    const int exponent = std::atoi(sci.c_str() + sci.find('e') + 1);

    std::string text;
    // 1234.5 gives digits "1234500" and exponent 3, so "1234.500"; 0.05 has exponent -2, so one
    // zero goes before the digits.
    if (exponent >= 6) {
        text = digits + std::string(exponent - 6, '0');
    } else if (exponent >= 0) {
        text = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    } else {
        text = "0." + std::string(-exponent - 1, '0') + digits;
    }
    // Whole numbers keep their final zeros, which are part of the value.
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return value < 0 ? "-" + text : text;
}

}  // namespace cs

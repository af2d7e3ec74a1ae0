/*
 * Checks the text made from single-precision numbers: at most seven significant digits, no
 * trailing zeros, plain decimal notation at any size, and words for the values that are not
 * finite.
 */
#include "util/FormatSingle.h"

#include <gtest/gtest.h>

#include <limits>

namespace cs::test {
namespace {

struct FormatCase {
    float value;
    const char* text;
};

TEST(FormatSingleTest, SevenSignificantDigitsWithoutAnExponent) {
    // Digits past the seventh are rounded away and a zero keeps their place, so 12345678 becomes
    // 12345680. Negative zero loses its sign.
    const FormatCase cases[] = {
        {0.0f, "0"},
        {-0.0f, "0"},
        {1.5f, "1.5"},
        {-2.25f, "-2.25"},
        {3.0f, "3"},
        {0.1f, "0.1"},
        {12.3456f, "12.3456"},
        {1.2345678f, "1.234568"},
        {9.9999999f, "10"},
        {1234567.0f, "1234567"},
        {12345678.0f, "12345680"},
        {1e10f, "10000000000"},
        {0.00001f, "0.00001"},
        {1.25e-7f, "0.000000125"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(FormatSingle(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace cs::test

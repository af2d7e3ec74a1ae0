/*
 * Checks the number, parsing, byte-text and address helpers of VarekTools in two ways: by direct
 * C++ call and by name through the type registry. The second path matters because conversion
 * happens there: a thrown error becomes a failed Outcome and a missing number becomes Nil. The
 * tests share no state, so their order does not matter. Random draws are checked by their bounds
 * and by the set of values seen, since no seed is fixed.
 */
#include "util/VarekTools.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/TypeInfo.h"

namespace cs::test {
namespace {

// EXPECT_NE records a failure but does not stop, so an unregistered type is reported just before
// the dereference ends the run.
const TypeInfo& Tools() {
    const TypeInfo* type = TypeRegistry::Instance().Find("VarekTools");
    EXPECT_NE(type, nullptr);
    return *type;
}

TEST(VarekToolsTest, RandomValueDrawsEveryValueOfTheRangeAndNothingElse) {
    // The third argument is added to the draw: 1 from the range 1..1 plus 10 gives 11.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(VarekTools::RandomValue(1, 1, 10), 11);

    // Draws of -2..2 plus 100 give 98..102. With 400 draws over five values, missing one by chance
    // is practically impossible.
    std::set<int64_t> seen;
    for (int i = 0; i < 400; ++i) {
        const int64_t v = VarekTools::RandomValue(-2, 2, 100);
        ASSERT_GE(v, 98);
        ASSERT_LE(v, 102);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 5u) << "both ends are included";

    // INT_MAX + INT_MAX does not fit in an int, so both the sum and these bounds need 64-bit
    // arithmetic.
    const int64_t wide = VarekTools::RandomValue(INT_MIN, INT_MAX, INT_MAX);
    EXPECT_GE(wide, int64_t{INT_MIN} + INT_MAX) << "no overflow at the extremes";
    EXPECT_LE(wide, int64_t{INT_MAX} + INT_MAX);
}

TEST(VarekToolsTest, RandomValueRefusesAnEmptyRange) {
    EXPECT_THROW(VarekTools::RandomValue(2, 1, 0), ArgumentError);
    Value args[] = {Value(2), Value(1), Value(0)};
    Outcome got = Tools().Invoke(nullptr, "RandomValue", args);
    EXPECT_FALSE(got.Ok()) << "a script gets an error, not a crash";
}

struct SignedCase {
    const char* text;
    std::optional<int64_t> value;
};

struct UnsignedCase {
    const char* text;
    std::optional<uint64_t> value;
};

TEST(VarekToolsTest, ParsersReadDecimalTextOrNothing) {
    const SignedCase signedCases[] = {
        {"42", 42},
        {" -7 ", -7},
        {"+5", 5},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const SignedCase& c : signedCases) EXPECT_EQ(VarekTools::LongValueParser(c.text), c.value) << c.text;

    const UnsignedCase unsignedCases[] = {
        {"18446744073709551615", UINT64_MAX},
        {"+3", 3},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"x", std::nullopt},
    };
    for (const UnsignedCase& c : unsignedCases)
        EXPECT_EQ(VarekTools::UlongValueParser(c.text), c.value) << c.text;

    // An empty optional reaches the caller as Nil. "-12" is good for the signed parser but Nil for
    // the unsigned one.
    Value bad("abc");
    Value good("-12");
    EXPECT_TRUE(Tools().Invoke(nullptr, "LongValueParser", {&bad, 1}).value.IsNil());
    EXPECT_EQ(Tools().Invoke(nullptr, "LongValueParser", {&good, 1}).value, Value(int64_t{-12}));
    EXPECT_TRUE(Tools().Invoke(nullptr, "UlongValueParser", {&good, 1}).value.IsNil());
}

TEST(VarekToolsTest, ToHexStringWritesEachByteInDecimal) {
    EXPECT_EQ(VarekTools::ToHexString(std::vector<uint8_t>{1, 255, 16}), "1-255-16");
    EXPECT_EQ(VarekTools::ToHexString(std::vector<uint8_t>{0, 10}), "0-10");
    EXPECT_EQ(VarekTools::ToHexString({}), "");

    // Nil counts as no bytes and gives an empty text, while a number is an argument error.
    Value absent;
    Value bytes(Bytes{7, 8});
    Value number(5);
    EXPECT_EQ(Tools().Invoke(nullptr, "ToHexString", {&absent, 1}).value, Value(""));
    EXPECT_EQ(Tools().Invoke(nullptr, "ToHexString", {&bytes, 1}).value, Value("7-8"));
    EXPECT_FALSE(Tools().Invoke(nullptr, "ToHexString", {&number, 1}).Ok());
}

TEST(VarekToolsTest, GetIPAddressIsAnIPv4AddressOrUnknown) {
    const std::string address = VarekTools::GetIPAddress();
    in_addr parsed{};
    EXPECT_TRUE(address == "未知" || inet_pton(AF_INET, address.c_str(), &parsed) == 1) << address;
}

}  // namespace
}  // namespace cs::test

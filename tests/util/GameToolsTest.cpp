/*
 * Checks three text and time helpers: amounts of money shortened with a unit, durations in several
 * layouts, and time stamps turned into local dates. The first two run through tables of inputs and
 * expected text. The date tests set the process's time zone first, since the result depends on it.
 * Two tests also go through the type registry, the way scripts reach these functions.
 */
#include "util/GameTools.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/TypeInfo.h"

namespace cs::test {
namespace {

struct MoneyCase {
    int64_t money;
    int length;
    const char* text;
};

TEST(GameToolsTest, ConvertMoneyToString) {
    // The unit changes at 10^4, 10^6, 10^7 and 10^8, and smaller or negative amounts stay plain.
    // 123456 / 10^4 is 12.3456, cut to "12.34". Trailing zeros are dropped, but a length of 0
    // leaves the point standing, as in "1.万".
    const MoneyCase cases[] = {
        {9999, 2, "9999"},
        {15000, 2, "1.5万"},
        {123456, 2, "12.34万"},
        {2500000, 1, "2.5百万"},
        {300000000, 2, "3亿"},
        {10000, 2, "1万"},
        {-50000, 2, "-50000"},
        {12345, 0, "1.万"},
        {0, 2, "0"},
        {999999, 2, "99.99万"},  // cut, not rounded
        {1000000, 2, "1百万"},
        {9999999, 3, "9.999百万"},
        {10000000, 2, "1千万"},
        {99999999, 2, "10千万"},  // the single-precision amount is 10^8
        {123456789, 3, "1.234亿"},
        {12345, 10, "1.2345万"},              // fewer digits than asked for
        {15000, -1, "1.万"},                  // a negative length counts as 0
        {1234567890123, 2, "12345.68亿"},     // 7 significant digits, then cut
        {1000000000000000, 2, "10000000亿"},  // no exponent
        {INT64_MAX, 2, "92233720000亿"},
        {INT64_MIN, 2, "-9223372036854775808"},
    };
    const GameTools& tools = *GameTools::GetIns();
    for (const MoneyCase& c : cases) {
        EXPECT_EQ(tools.ConvertMoneyToString(c.money, c.length), c.text) << c.money << " with " << c.length;
    }

    const TypeInfo* type = TypeRegistry::Instance().Find("GameTools");
    ASSERT_NE(type, nullptr);
    // GetIns is read as a static property, hence the null object; its value is the instance that
    // the call below needs.
    Outcome ins = type->Get(nullptr, "GetIns");
    ASSERT_TRUE(ins.Ok()) << ins.error;
    Value args[] = {Value(int64_t{123456}), Value(2)};
    EXPECT_EQ(type->Invoke(ins.value.AsObject(), "ConvertMoneyToString", args).value, Value("12.34万"));
}

struct DurationCase {
    int second;
    int mode;
    const char* text;
};

TEST(GameToolsTest, ConvertSecondToDate) {
    // Mode 0 leaves out leading units that are zero but keeps later ones; mode 1 shows just the
    // hours and minutes that are not zero; mode 2 is a clock with days in front when there are
    // some, so 90061 = 86400 + 3600 + 60 + 1 gives "1.01:01:01". Other modes give empty text. A
    // minus sign stands once, at the front. INT_MIN is there because its positive counterpart does
    // not fit an int.
    const DurationCase cases[] = {
        {3725, 0, "1小时 2分钟 5秒"},
        {125, 0, "2分钟 5秒"},
        {5, 0, "5秒"},
        {0, 0, "0秒"},
        {3600, 0, "1小时 0分钟 0秒"},
        {90061, 0, "1小时 1分钟 1秒"},  // whole days are not shown
        {3725, 1, "1小时 2分钟 "},
        {3600, 1, "1小时 "},
        {60, 1, "1分钟 "},
        {59, 1, ""},
        {3725, 2, "01:02:05"},
        {90061, 2, "1.01:01:01"},
        {86400, 2, "1.00:00:00"},
        {0, 2, "00:00:00"},
        {3725, 3, ""},
        {3725, -1, ""},
        {-3725, 0, "-1小时 2分钟 5秒"},
        {-125, 0, "-2分钟 5秒"},
        {-59, 1, ""},
        {-90061, 2, "-1.01:01:01"},
        {INT_MIN, 2, "-24855.03:14:08"},
    };
    for (const DurationCase& c : cases) {
        EXPECT_EQ(GameTools::ConvertSecondToDate(c.second, c.mode), c.text)
            << c.second << " in mode " << c.mode;
    }
}

// Sets the process's time zone for one test.
class LocalTimeTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (_saved) {
            setenv("TZ", _saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    void UseZone(const char* zone) {
        if (const char* tz = getenv("TZ"); tz && !_saved) _saved = tz;
        setenv("TZ", zone, 1);
        // The C library works from the zone it last parsed, so a changed TZ needs this call to
        // take effect reliably.
        tzset();
    }
    std::optional<std::string> _saved;
};

TEST_F(LocalTimeTest, GetTimeGivesTheLocalDateAndTimeOfTheStamp) {
    UseZone("UTC0");
    auto epoch = GameTools::GetTime("0");
    ASSERT_NE(epoch, nullptr);
    EXPECT_EQ(epoch->ToString(), "1970/1/1 0:00:00");
    // Days are counted from Sunday as 0, and the epoch was a Thursday.
    EXPECT_EQ(epoch->DayOfWeek, 4);

    auto stamp = GameTools::GetTime("1700000000");
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->ToString(), "2023/11/14 22:13:20");
    EXPECT_EQ(stamp->DayOfWeek, 2);

    // In this notation the sign is reversed: "CST-8" lies eight hours ahead of UTC, which moves
    // 22:13:20 into the next day.
    UseZone("CST-8");
    EXPECT_EQ(GameTools::GetTime("1700000000")->ToString(), "2023/11/15 6:13:20");
}

TEST_F(LocalTimeTest, GetTimeUsesTheOffsetInForceAtTheInstant) {
    // One hour ahead of UTC, two from the last Sunday of March to the last Sunday of October. Both
    // stamps are noon UTC, so 13:00 and 14:00 show the offset of each date being used.
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(GameTools::GetTime("1704110400")->ToString(), "2024/1/1 13:00:00");
    EXPECT_EQ(GameTools::GetTime("1719835200")->ToString(), "2024/7/1 14:00:00") << "summer time";
}

TEST_F(LocalTimeTest, GetTimeOfTextThatIsNoTimeIsNull) {
    UseZone("UTC0");
    // Empty text, letters, trailing characters, a fraction, and a number too large for 64 bits.
    for (const char* text : {"", "abc", "12x", "1.5", "99999999999999999999"}) {
        EXPECT_EQ(GameTools::GetTime(text), nullptr) << text;
    }
    // This is the largest 64-bit value, so it reads as a number and fails only when it is turned
    // into a date.
    EXPECT_EQ(GameTools::GetTime("9223372036854775807"), nullptr) << "past any calendar year";

    const TypeInfo* type = TypeRegistry::Instance().Find("GameTools");
    ASSERT_NE(type, nullptr);
    Value bad("abc");
    EXPECT_TRUE(type->Invoke(nullptr, "GetTime", {&bad, 1}).value.IsNil());
    Value good("60");
    Value time = type->Invoke(nullptr, "GetTime", {&good, 1}).value;
    ASSERT_TRUE(time.IsRecord());
    EXPECT_EQ(time.AsObject()->GetType().Get(time.AsObject(), "Minute").value, Value(1));
}

}  // namespace
}  // namespace cs::test

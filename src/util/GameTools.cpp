/*
 * Turns raw numbers into display text or calendar fields and registers these helpers for scripts.
 * Coin amounts pick a unit from a table, go through FormatSingle for their digits and are then cut
 * as text. Durations are split by integer arithmetic and put together according to a mode. Time
 * stamps are parsed by VarekTools and converted with the device's local time zone into a new
 * DateTime. The helpers keep no state between calls.
 */
#include "util/GameTools.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "engine/Reflect.h"
#include "util/FormatSingle.h"
#include "util/VarekTools.h"

namespace cs {

namespace {

struct MoneyUnit {
    int64_t from;
    float divisor;
    const char* name;
};

// Largest first.
constexpr MoneyUnit kMoneyUnits[] = {
    {100000000, 100000000.0f, "亿"},
    {10000000, 10000000.0f, "千万"},
    {1000000, 1000000.0f, "百万"},
    {10000, 10000.0f, "万"},
};

}  // namespace

std::string DateTime::ToString() const {
    return fmt::format("{}/{}/{} {}:{:02}:{:02}", Year, Month, Day, Hour, Minute, Second);
}

// The instance is made on the first call and shared by every later one.
const std::shared_ptr<GameTools>& GameTools::GetIns() {
    static const std::shared_ptr<GameTools> ins = std::make_shared<GameTools>();
    return ins;
}

std::string GameTools::ConvertMoneyToString(int64_t money, int length) const {
    // The first match wins, so the table must stay sorted from the largest unit down: 25000000
    // stops at 千万 and reads "2.5千万", not "2500万".
    const auto unit = std::find_if(std::begin(kMoneyUnits), std::end(kMoneyUnits),
                                   [money](const MoneyUnit& u) { return money >= u.from; });
    // Negative amounts match no unit either, so they are written out in full whatever their size.
    if (unit == std::end(kMoneyUnits)) return std::to_string(money);

    // Amounts from about 10^15 up have a quotient of 10^7 or more; FormatSingle
    // writes it out in full ("10000000亿") where a general format would switch
    // to an exponent.
    const std::string text = FormatSingle(static_cast<float>(money) / unit->divisor);
    const size_t point = text.find('.');
    if (point == std::string::npos) return text + unit->name;
    // Caps the cut at the digits that exist. 123456 becomes "12.3456"; length 2 keeps "12.34",
    // while length 9 keeps all four decimals.
    const size_t kept = std::min(static_cast<size_t>(std::max(length, 0)), text.size() - point - 1);
    return text.substr(0, point + 1 + kept) + unit->name;
}

std::string GameTools::ConvertSecondToDate(int second, int mode) {
    const bool negative = second < 0;
    // Widened before the sign change, because the smallest int has no positive counterpart in int.
    const int64_t total = negative ? -static_cast<int64_t>(second) : second;
    const int64_t days = total / 86400;
    // The remainder by 24 takes whole days out of the hours: 90061 seconds split into 1 day, 1
    // hour, 1 minute and 1 second, which mode 2 writes as "1.01:01:01".
    const int64_t hours = total / 3600 % 24;
    const int64_t minutes = total / 60 % 60;
    const int64_t seconds = total % 60;

    std::string text;
    switch (mode) {
        case 0:
            if (hours > 0) text = fmt::format("{}小时 ", hours);
            // Zero minutes are still written after an hour, so 3605 reads "1小时 0分钟 5秒"; mode 1
            // leaves them out.
            if (hours > 0 || minutes > 0) text += fmt::format("{}分钟 ", minutes);
            text += fmt::format("{}秒", seconds);
            break;
        case 1:
            if (hours > 0) text = fmt::format("{}小时 ", hours);
            if (minutes > 0) text += fmt::format("{}分钟 ", minutes);
            break;
        case 2:
            if (days > 0) text = fmt::format("{}.", days);
            text += fmt::format("{:02}:{:02}:{:02}", hours, minutes, seconds);
            break;
        default:
            return "";
    }
    // Mode 1 gives no text for -30, and the check keeps a lone "-" from being returned.
    return negative && !text.empty() ? "-" + text : text;
}

std::shared_ptr<DateTime> GameTools::GetTime(std::string_view timeStamp) {
    const std::optional<int64_t> seconds = VarekTools::LongValueParser(timeStamp);
    if (!seconds) return nullptr;
    const auto instant = static_cast<std::time_t>(*seconds);
    std::tm local{};
    // The offset in force at the instant itself (daylight saving included).
    if (!localtime_r(&instant, &local)) return nullptr;
    auto time = std::make_shared<DateTime>();
    // std::tm counts years from 1900 and months from 0.
    time->Year = local.tm_year + 1900;
    time->Month = local.tm_mon + 1;
    time->Day = local.tm_mday;
    time->Hour = local.tm_hour;
    time->Minute = local.tm_min;
    time->Second = local.tm_sec;
    time->DayOfWeek = local.tm_wday;
    return time;
}

CS_REFLECT(DateTime, "DateTime", "A local calendar date and time, as GameTools.GetTime gives it") {
    t.Base<Object>();
    t.Field("Year", &DateTime::Year);
    t.Field("Month", &DateTime::Month).Doc("1-12");
    t.Field("Day", &DateTime::Day).Doc("1-31");
    t.Field("Hour", &DateTime::Hour);
    t.Field("Minute", &DateTime::Minute);
    t.Field("Second", &DateTime::Second);
    t.Field("DayOfWeek", &DateTime::DayOfWeek).Doc("0 Sunday .. 6 Saturday");
    t.Method("ToString", &DateTime::ToString).Doc("\"yyyy/M/d H:mm:ss\", the device's Chinese default form");
}

CS_REFLECT(GameTools, "GameTools", "Formatting helpers: coin amounts, durations, time stamps") {
    t.Base<Object>();
    t.StaticProperty("GetIns", [] { return GetIns(); });
    t.Method("ConvertMoneyToString", &GameTools::ConvertMoneyToString).Args({"money", "length"});
    t.StaticMethod("ConvertSecondToDate", &GameTools::ConvertSecondToDate).Args({"second", "mode"});
    t.StaticMethod("GetTime", [](std::string timeStamp) { return GetTime(timeStamp); }).Args({"timeStamp"});
}

}  // namespace cs

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Object.h"

namespace cs {

// A local calendar date and time, as GameTools.GetTime gives it.
class DateTime : public Object {
    CS_OBJECT(DateTime)

    int Year = 1970;
    int Month = 1;  // 1-12
    int Day = 1;    // 1-31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int DayOfWeek = 4;  // 0 Sunday .. 6 Saturday
    // "yyyy/M/d H:mm:ss", the device's Chinese default form.
    std::string ToString() const;
};

// Formatting helpers for the scripts: coin amounts with Chinese large-number
// units, durations, Unix time stamps.
class GameTools : public Object {
    CS_OBJECT(GameTools)

    static const std::shared_ptr<GameTools>& GetIns();

    // Amount text with a unit: below 10000 the plain number; else the amount
    // in 万 (10^4), 百万 (10^6), 千万 (10^7) or 亿 (10^8), divided in single
    // precision, written with at most 7 significant digits and cut (not
    // rounded) to at most `length` digits after the point ("1.5万",
    // "12.34万", "3亿"; with length 0 the point stays: "1.万"). A negative
    // length counts as 0.
    std::string ConvertMoneyToString(int64_t money, int length) const;

    // Duration text. Mode 0: "1小时 2分钟 5秒" / "2分钟 5秒" / "5秒"; mode 1:
    // "1小时 2分钟 " (the empty string under a minute); whole days are dropped
    // in both. Mode 2: "[d.]hh:mm:ss". Other modes: the empty string. A
    // negative duration is written as its length preceded by "-".
    static std::string ConvertSecondToDate(int second, int mode);

    // The local date and time of a Unix time stamp given as decimal text;
    // null when the text is not a number or the time is out of range.
    static std::shared_ptr<DateTime> GetTime(std::string_view timeStamp);
};

}  // namespace cs

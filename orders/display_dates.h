#pragma once

#include <array>
#include <string>
#include <string_view>

#include "grid/grid_types.h"

namespace kestrine {

// A calendar day as a serial number: whole days since 30 December 1899, so 1 January 1900 is 2.
// 0 is the zero date, which stands for "no date".
using TDateSerial = int;
inline constexpr TDateSerial kZeroDate = 0;

struct TCalendarDay {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    bool operator==(const TCalendarDay&) const = default;
};

// What the date functions take from the user's locale. The window and the headless client both
// fill it with UserDateLocale(), so they write a date alike, and give the same to the grid that
// reads the dates back for a sort; tests set it themselves.
struct TDateLocale : TDateForm {
    // English month names and "M/d/yy".
    static TDateLocale English();
};

// The user's month names and short date format (UserSystemDateTexts: on POSIX the C library's
// current LC_TIME locale, which the program sets from the environment first), the names as
// UTF-8 whatever the locale's character set. "%m/%d/%y" reads "MM/dd/yy".
TDateLocale UserDateLocale();

// A strftime date format in the pattern of the date functions; conversions they cannot write
// are dropped.
std::string DatePatternOf(const std::string& strftimeFormat);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// The serial of a day; kZeroDate when it names no day from 1 January 1 to 31 December 9999.
TDateSerial EncodeDate(int year, int month, int day);
// The day of a serial (the zero date is 30 December 1899).
TCalendarDay DecodeDate(TDateSerial date);
// Whole days from `from` to `to` (negative when `to` is earlier).
int DaysBetween(TDateSerial from, TDateSerial to);

// The date in the locale's short date format; "" for the zero date.
std::string DateToText(TDateSerial date, const TDateLocale& locale);

// Reads a date: three fields separated by blanks, hyphens, slashes or backslashes. A field of
// letters is a month name (short or long, the locale's or English, any case) and takes the
// month; a field of three or four digits is the year. The other fields follow the day, month
// and year order of the locale's short date format, except that a four-digit first field
// means year, month, day. A year of one or two digits is taken in the 100 years from
// centuryBase: by default 1920 to 2019 (00 to 19 are 2000 to 2019, 20 to 99 are 1920 to 1999).
// Anything else, a day the month does not have, or an empty text gives the zero date.
inline constexpr int kDefaultCenturyBase = 1920;
TDateSerial TextToDate(std::string_view text, const TDateLocale& locale,
                       int centuryBase = kDefaultCenturyBase);

// The date as the server reads it: seven digits, a century digit (1 before 1900, 2 for the
// 1900s, 3 from 2000), the year's last two digits, the month and the day.
std::string InternalDateText(TDateSerial date);
// The date as the window shows it: short month name, blank, two-digit day, ", ", the year
// ("Jul 30, 2018").
std::string DisplayedDateText(TDateSerial date, const TDateLocale& locale);

}  // namespace kestrine

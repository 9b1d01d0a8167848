/*
 * Converts between calendar days, day serials and date texts. A text is read by splitting it into
 * three fields, settling which is the day, month and year, and passing them to EncodeDate, which
 * rejects impossible days; writing goes the other way, through DecodeDate and then a pattern or a
 * fixed layout. Both directions rest on the same day count, shifted by kSerialBase, so DecodeDate
 * undoes EncodeDate. Functions that need a locale take it as an argument, and nothing is kept
 * between calls.
 */
#include "orders/display_dates.h"

#include "platform/date_locale.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace kestrine {
namespace {

// Days from 1 March of year 0 style civil counting (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
    // The year is taken to start in March, so January and February belong to the year before and a
    // leap day falls at the very end, where it shifts no later month.
    y -= m <= 2;
    // Division rounds towards zero, so a negative year is first lowered by 399 to land in the
    // right era of 400 years, which is 146097 days long.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Days from 1 March to the day: with March as month 0, (153 * month + 2) / 5 gives 0 for
    // March, 31 for April and 61 for May.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// DaysFromCivil counts 1 January 1970 as day 0, which makes this -25569; subtracting it turns 30
// December 1899 into serial 0.
const long kSerialBase = DaysFromCivil(1899, 12, 30);

const std::array<std::string, 12> kEnglishShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<std::string, 12> kEnglishLong = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};

std::string Two(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string Four(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", n);
    return text;
}

// Case-insensitive equality for ASCII letters; other bytes (a UTF-8 month name) must match.
bool SameWord(std::string_view a, std::string_view b) {
    // An empty word equals nothing, so an empty month name in the locale is never matched.
    if (a.size() != b.size() || a.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A locale's short month name may end in a full stop ("janv."); it may be typed without one.
bool SameMonthName(std::string_view word, const std::string& name) {
    if (SameWord(word, name)) {
        return true;
    }
    return !name.empty() && name.back() == '.' &&
           SameWord(word, std::string_view(name).substr(0, name.size() - 1));
}

// Returns 1 to 12, or 0 when no name fits. The locale's names are tried before the English ones,
// so a word that means different months in the two takes the locale's meaning.
int MonthByName(std::string_view word, const TDateLocale& locale) {
    for (const auto* names :
         {&locale.ShortMonthNames, &locale.LongMonthNames, &kEnglishShort, &kEnglishLong}) {
        for (int m = 0; m < 12; ++m) {
            if (SameMonthName(word, (*names)[m])) {
                return m + 1;
            }
        }
    }
    return 0;
}

enum class TField { Day, Month, Year };

// The order of day, month and year in the short date format; day-month-year when it names
// fewer than all three.
std::array<TField, 3> FieldOrder(const std::string& format) {
    // Each field counts at its first letter outside quotes: "M/d/yy" gives month, day, year, and
    // the second y adds nothing.
    std::vector<TField> seen;
    bool quoted = false;
    for (char c : format) {
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) {
            continue;
        }
        if (c != 'd' && c != 'M' && c != 'y') {
            continue;
        }
        const TField field = c == 'd' ? TField::Day : c == 'M' ? TField::Month : TField::Year;
        bool again = false;
        for (TField f : seen) {
            again = again || f == field;
        }
        if (!again) {
            seen.push_back(field);
        }
    }
    if (seen.size() != 3) {
        return {TField::Day, TField::Month, TField::Year};
    }
    return {seen[0], seen[1], seen[2]};
}

bool IsSeparator(char c) {
    return c == ' ' || c == '-' || c == '/' || c == '\\';
}

bool AllDigits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !s.empty();
}

// Bytes from 0x80 up are let through as parts of UTF-8 letters, and the full stop for
// abbreviations such as "janv."; whether the word is a month is left to MonthByName.
bool AllLetters(std::string_view s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalpha(u) || u >= 0x80 || c == '.')) {
            return false;
        }
    }
    return !s.empty();
}

// Expects digits only and few of them, as nothing here checks for overflow; TextToDate calls it
// with at most four.
int Number(std::string_view s) {
    int n = 0;
    for (char c : s) {
        n = n * 10 + (c - '0');
    }
    return n;
}

// A one- or two-digit year in the 100 years from base.
int WindowedYear(int year, int base) {
    // The remainder of a negative number is negative in C++, hence the added 100. With base 1920,
    // 18 gives -2, then 98, so 2018; 85 gives 65, so 1985.
    return base + ((year - base % 100) % 100 + 100) % 100;
}

}  // namespace

TDateLocale TDateLocale::English() {
    TDateLocale locale;
    locale.ShortMonthNames = kEnglishShort;
    locale.LongMonthNames = kEnglishLong;
    locale.ShortDateFormat = "M/d/yy";
    return locale;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table directly.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// The month is checked before DaysInMonth is called, since that indexes by it. Days before 30
// December 1899 get negative serials.
TDateSerial EncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        return kZeroDate;
    }
    return static_cast<TDateSerial>(DaysFromCivil(year, month, day) - kSerialBase);
}

// Reverses DaysFromCivil. Serial 2 gives z = 693901, which is era 4 and day 109513 of it; that is
// year 299 of the era and day 306 from 1 March, then month index 10, January of the next calendar
// year: 1 January 1900.
TCalendarDay DecodeDate(TDateSerial date) {
    const long z = date + kSerialBase + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // The three corrections take out the leap days, so that dividing by 365 yields the year of the
    // era, 0 to 399, even on the last day of a leap year.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
    return {year, month, day};
}

int DaysBetween(TDateSerial from, TDateSerial to) {
    return to - from;
}

std::string DateToText(TDateSerial date, const TDateLocale& locale) {
    if (date == kZeroDate) {
        return "";
    }
    const TCalendarDay d = DecodeDate(date);
    const std::string& f = locale.ShortDateFormat;
    std::string out;
    // Works through the format in runs of one character, as the run's length selects the form:
    // "M/d/yy" writes 30 July 2018 as 7/30/18, "dd.MM.yyyy" as 30.07.2018.
    for (std::size_t i = 0; i < f.size();) {
        const char c = f[i];
        if (c == '\'') {
            const std::size_t close = f.find('\'', i + 1);
            if (close == i + 1) {
                out += '\'';  // '' is a quote
            } else {
                // Quoted text is copied as it stands; without a closing quote the rest of the
                // format counts as quoted.
                out +=
                    f.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
            }
            i = close == std::string::npos ? f.size() : close + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < f.size() && f[i + run] == c) {
            ++run;
        }
        if (c == 'd') {
            out += run >= 2 ? Two(d.Day) : std::to_string(d.Day);
        } else if (c == 'M') {
            out += run >= 4   ? locale.LongMonthNames[d.Month - 1]
                   : run == 3 ? locale.ShortMonthNames[d.Month - 1]
                   : run == 2 ? Two(d.Month)
                              : std::to_string(d.Month);
        } else if (c == 'y') {
            out += run >= 3 ? Four(d.Year) : Two(d.Year % 100);
        } else {
            out.append(run, c);
        }
        i += run;
    }
    return out;
}

TDateSerial TextToDate(std::string_view text, const TDateLocale& locale, int centuryBase) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            // Runs of separators count as one and those at either end are skipped, so "30 - 7 -
            // 18" still gives three fields.
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        fields.push_back(text.substr(i, end - i));
        i = end;
    }
    if (fields.size() != 3) {
        return kZeroDate;
    }
    int day = 0;
    int month = 0;
    // A month of 0 and a year of -1 mean not yet found; the year cannot use 0 because "000" reads
    // as that.
    int year = -1;
    std::vector<std::size_t> open;  // the fields that follow the locale's order
    // In "30-Jul-18" only Jul is settled by this loop, and 30 and 18 stay open. With the order
    // month, day, year the month is then taken, so 30 becomes the day and 18 the year 2018.
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string_view f = fields[k];
        if (AllLetters(f)) {
            if (month != 0) {
                return kZeroDate;
            }
            month = MonthByName(f, locale);
            if (month == 0) {
                return kZeroDate;
            }
        } else if (!AllDigits(f) || f.size() > 4) {
            return kZeroDate;
        } else if (f.size() >= 3) {
            if (year >= 0) {
                return kZeroDate;
            }
            year = Number(f);
        } else {
            open.push_back(k);
        }
    }
    std::array<TField, 3> order = FieldOrder(locale.ShortDateFormat);
    // In "2018-7-30" the year is already settled by its length, so this order makes 7 the month
    // and 30 the day whatever the locale says.
    if (fields[0].size() == 4 && AllDigits(fields[0])) {
        order = {TField::Year, TField::Month, TField::Day};
    }
    // The open fields take the places of the locale's order that are still free, in turn.
    std::size_t next = 0;
    for (TField field : order) {
        const bool taken =
            (field == TField::Month && month != 0) || (field == TField::Year && year >= 0);
        if (taken) {
            continue;
        }
        if (next >= open.size()) {
            return kZeroDate;
        }
        const int value = Number(fields[open[next++]]);
        if (field == TField::Day) {
            day = value;
        } else if (field == TField::Month) {
            month = value;
        } else {
            year = WindowedYear(value, centuryBase);
        }
    }
    // A month name or a long year uses up one field and one place alike, so the open fields and
    // the free places agree in number and run out together.
    if (next != open.size()) {
        return kZeroDate;
    }
    // The numbers have only been placed so far, not checked: month 13 or 31 June turns into the
    // zero date here.
    return EncodeDate(year, month, day);
}

// Literal d, M and y are quoted, or DateToText would take them for fields: "%d de %B" becomes "dd
// 'd'e MMMM".
std::string DatePatternOf(const std::string& format) {
    std::string pattern;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A % with nothing after it is kept as an ordinary character.
        if (c != '%' || i + 1 >= format.size()) {
            if (c == '\'' || c == 'd' || c == 'M' || c == 'y') {
                pattern += "'" + std::string(1, c) + "'";
            } else {
                pattern += c;
            }
            continue;
        }
        char conversion = format[++i];
        if ((conversion == 'E' || conversion == 'O' || conversion == '-') &&
            i + 1 < format.size()) {
            conversion = format[++i];  // modifiers: the plain conversion
        }
        switch (conversion) {
            case 'd':
                pattern += "dd";
                break;
            case 'e':
                pattern += "d";
                break;
            case 'm':
                pattern += "MM";
                break;
            case 'b':
            case 'h':
                pattern += "MMM";
                break;
            case 'B':
                pattern += "MMMM";
                break;
            case 'y':
                pattern += "yy";
                break;
            case 'Y':
                pattern += "yyyy";
                break;
            case 'D':
                pattern += "MM/dd/yy";
                break;
            case 'F':
                pattern += "yyyy-MM-dd";
                break;
            case '%':
                pattern += "%";
                break;
            default:
                break;
        }
    }
    return pattern;
}

TDateLocale UserDateLocale() {
    const TSystemDateTexts texts = UserSystemDateTexts();
    TDateLocale locale;
    locale.ShortMonthNames = texts.ShortMonthNames;
    locale.LongMonthNames = texts.LongMonthNames;
    // DateToText and FieldOrder understand only the letter pattern, so a strftime format is
    // translated first; any other is used as it comes.
    locale.ShortDateFormat =
        texts.FormatIsStrftime ? DatePatternOf(texts.ShortDateFormat) : texts.ShortDateFormat;
    return locale;
}

// 30 July 2018 gives 3180730. Unlike DateToText, this does not treat the zero date apart: it comes
// out as 1991230.
std::string InternalDateText(TDateSerial date) {
    const TCalendarDay d = DecodeDate(date);
    const char century = d.Year < 1900 ? '1' : d.Year < 2000 ? '2' : '3';
    return century + Four(d.Year).substr(2, 2) + Two(d.Month) + Two(d.Day);
}

// Takes only the month name from the locale; the order and punctuation stay the same whatever its
// short date format.
std::string DisplayedDateText(TDateSerial date, const TDateLocale& locale) {
    const TCalendarDay d = DecodeDate(date);
    return locale.ShortMonthNames[d.Month - 1] + " " + Two(d.Day) + ", " + Four(d.Year);
}

}  // namespace kestrine

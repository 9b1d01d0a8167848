#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_types.h"

namespace kestrine {

// Lower case of the letters A to Z only; every other character stays.
std::string LowerAToZ(std::string_view text);

// What a locale does that its forms cannot say: letter case beyond ASCII, and numbers written in
// forms other than sign, digits and one decimal point (group separators, exponents). The Qt
// layer gives the user's locale; the core knows how machines write numbers.
class TLocaleRules {
  public:
    virtual ~TLocaleRules() = default;
    // The text (UTF-8) in lower case.
    virtual std::string Lower(std::string_view text) const = 0;
    // A number in any form the locale writes; blanks around it are allowed.
    virtual bool ReadNumber(std::string_view text, double& value) const = 0;

    // Numbers as machines write them ("1,000.5", "1e5", "inf", "nan"), and lower case of the
    // Latin, Greek and Cyrillic letters.
    static std::shared_ptr<const TLocaleRules> Machine();
};

// How a locale writes numbers, dates and times, as UTF-8. The patterns use the letters of
// TDateForm (d, M, y for dates; h or H for hours), text in single quotes being literal.
// The first of the 100 years a two-digit year is read in: from 80 years before this one, so
// dates of this century written with two-digit years keep their century.
int RecentCenturyBase();

struct TTextForms {
    std::string DecimalPoint = ".";
    bool PlainDigits = true;  // ASCII digits and the signs "-" and "+"
    std::vector<std::string> DatePatterns;
    std::array<std::vector<std::string>, 12> MonthNames;
    std::vector<std::string> DayNames;
    std::string TimePattern = "HH:mm:ss";
    std::string AmText = "AM";
    std::string PmText = "PM";
    int CenturyBase = 0;  // two-digit years fall in CenturyBase .. CenturyBase + 99

    // Numbers and times as machines write them, English day names and dates as `dates` writes
    // them; two-digit years in the 100 years from 80 years before this one.
    static TTextForms Of(const TDateForm& dates);
    // The same with English dates ("2 Jan 2027", "Saturday, 2 January 2027").
    static TTextForms Machine();
};

// Reads numbers, dates and times from cell texts (UTF-8) the way a locale writes them. Built
// once per sort pass, so the locale's patterns are looked at only once.
class TCellTextReader {
  public:
    TCellTextReader(const TTextForms& forms, std::shared_ptr<const TLocaleRules> rules);
    // Numbers as machines write them and dates as `dates` writes them.
    explicit TCellTextReader(const TDateForm& dates);

    // Numbers, dates and times as machines write them, whatever the user's locale.
    static const TCellTextReader& Machine();

    // A floating-point number: optional sign, digits with the locale's decimal point, an
    // exponent or group separators as the locale's rules accept them; blanks around it are
    // allowed.
    bool ReadFloat(std::string_view text, double& value) const;
    // A date, a date followed by a time, or a time alone, as milliseconds since the start of
    // 1 January of year 1; a time alone counts from that day.
    bool ReadDateTime(std::string_view text, int64_t& value) const;
    // A time of day, as milliseconds since midnight.
    bool ReadTime(std::string_view text, int64_t& value) const;
    // A whole 32-bit number: optional blanks and sign, decimal digits.
    static bool ReadInt(std::string_view text, int32_t& value);

  private:
    enum class TField { Day, Month, Year };
    struct TDateOrder {
        TField Fields[3];
        bool operator==(const TDateOrder&) const = default;
    };

    std::string Lower(std::string_view text) const;
    void ReadDatePatterns(const std::vector<std::string>& patterns);
    void AddMonthName(int month, std::string_view name);
    void ReadTimeForms(const TTextForms& forms);
    bool ReadDate(std::string_view text, size_t& pos, int64_t& days) const;
    bool ReadTimeAt(std::string_view text, size_t& pos, int64_t& msecs) const;
    bool IsDateSeparator(char c) const;
    int MonthByName(std::string_view word) const;
    bool IsSkippedWord(std::string_view word) const;
    int MatchDayPeriod(std::string_view text, size_t& pos) const;  // 0 none, 1 am, 2 pm

    std::shared_ptr<const TLocaleRules> FRules;
    char FDecimal = 0;          // the decimal point when it is one ASCII character, else 0
    bool FPlainDigits = false;  // the locale writes numbers with ASCII digits and signs
    std::vector<TDateOrder> FOrders;
    std::string FDateSeparators;
    char FTimeSeparator = ':';
    std::vector<std::string> FMonthNames[12];  // lower case
    std::vector<std::string> FSkippedWords;    // day names and literal words of the patterns
    std::string FAm;                           // lower case
    std::string FPm;
    int FCenturyBase = 0;
};

}  // namespace kestrine

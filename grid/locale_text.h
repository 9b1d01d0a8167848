#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_types.h"

namespace kestrine {

// Reads numbers, dates and times from cell texts (UTF-8) the way the user's locale writes
// them. Built once per sort pass, so the locale's patterns are looked at only once.
class TLocaleTextReader {
  public:
    explicit TLocaleTextReader(const QLocale& locale = QLocale());
    // Numbers as machines write them (a full stop as the decimal point, no group separators)
    // and dates as `dates` writes them, whatever the user's locale.
    explicit TLocaleTextReader(const TDateForm& dates);

    // A floating-point number: optional sign, digits with the locale's decimal point, an
    // exponent or group separators as QLocale accepts them; blanks around it are allowed.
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

    void ReadNumberForms();
    void ReadDatePatterns(std::initializer_list<QString> patterns);
    void AddMonthName(int month, const QString& name);
    void ReadTimeForms();
    bool ReadDate(std::string_view text, size_t& pos, int64_t& days) const;
    bool ReadTimeAt(std::string_view text, size_t& pos, int64_t& msecs) const;
    bool IsDateSeparator(char c) const;
    int MonthByName(std::string_view word) const;
    bool IsSkippedWord(std::string_view word) const;
    int MatchDayPeriod(std::string_view text, size_t& pos) const;  // 0 none, 1 am, 2 pm

    QLocale locale_;
    char decimal_ = 0;          // the decimal point when it is one ASCII character, else 0
    bool plainDigits_ = false;  // the locale writes numbers with ASCII digits and signs
    std::vector<TDateOrder> orders_;
    std::string dateSeparators_;
    char timeSeparator_ = ':';
    std::vector<std::string> monthNames_[12];  // lower case, UTF-8
    std::vector<std::string> skippedWords_;    // day names and literal words of the patterns
    QString am_;
    QString pm_;
    int centuryBase_ = 0;  // two-digit years fall in centuryBase_ .. centuryBase_ + 99
};

}  // namespace kestrine

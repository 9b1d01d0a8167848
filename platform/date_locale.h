#pragma once

#include <array>
#include <string>

namespace kestrine {

// The user's month names and short date format as the system keeps them, the names as UTF-8
// whatever the system's character set. The format comes in the system's own notation: a
// C library format ("%d.%m.%Y") on POSIX, a date picture ("dd.MM.yyyy") on Windows.
struct TSystemDateTexts {
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
    std::string ShortDateFormat;
    bool FormatIsStrftime = false;
};

// On POSIX the C library's current LC_TIME locale (the program sets it from the environment
// first); on Windows the user's default locale.
TSystemDateTexts UserSystemDateTexts();

}  // namespace kestrine

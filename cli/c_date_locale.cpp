/*
 * Translates the C library's date format, in one left-to-right pass, into the letter pattern of
 * the date functions, and joins it with the month names of whatever locale setlocale selected
 * earlier.
 */
#include "cli/c_date_locale.h"

#include <langinfo.h>

namespace kestrine::cli {

std::string DatePatternOf(const std::string& format) {
    std::string pattern;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            // These letters would read as date fields, so literal text holding them is quoted: "%d
            // de %B" becomes "dd 'd'e MMMM".
            if (c == '\'' || c == 'd' || c == 'M' || c == 'y') {
                pattern += "'" + std::string(1, c) + "'";
            } else {
                pattern += c;
            }
            continue;
        }
        char conversion = format[++i];
        // A modifier is skipped only when a character follows it, which keeps the index inside the
        // string; "%Ey" gives "yy", as "%y" does.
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
            // Only the conversion itself is dropped and the text around it stays: "%a %d" gives "
            // dd".
            default:
                break;
        }
    }
    return pattern;
}

TDateLocale CDateLocale() {
    TDateLocale locale;
    for (int m = 0; m < 12; ++m) {
        // Relies on the month constants being consecutive, so m = 0 reaches January and m = 11
        // December.
        locale.ShortMonthNames[m] = nl_langinfo(static_cast<nl_item>(ABMON_1 + m));
        locale.LongMonthNames[m] = nl_langinfo(static_cast<nl_item>(MON_1 + m));
    }
    locale.ShortDateFormat = DatePatternOf(nl_langinfo(D_FMT));
    return locale;
}

}  // namespace kestrine::cli

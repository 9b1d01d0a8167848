/*
 * Asks the C library for the month names and the short date format of the current LC_TIME locale
 * and passes each text through one conversion to UTF-8, which falls back to the unchanged text.
 */
#include "platform/date_locale.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>

namespace kestrine {
namespace {

// A text of the LC_TIME locale's character set as UTF-8; as it is when it cannot be converted.
std::string TimeTextAsUtf8(const char* text) {
    // nl_langinfo's CODESET follows LC_CTYPE, which may differ from LC_TIME, so a locale is built
    // whose LC_CTYPE part has LC_TIME's name. setlocale with nullptr just asks.
    const locale_t time = newlocale(LC_CTYPE_MASK, std::setlocale(LC_TIME, nullptr), nullptr);
    const std::string codeset = time != nullptr ? nl_langinfo_l(CODESET, time) : "UTF-8";
    if (time != nullptr) {
        freelocale(time);
    }
    if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968") {
        return text;
    }
    const iconv_t convert = iconv_open("UTF-8", codeset.c_str());
    if (convert == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    std::string in(text);
    // A UTF-8 character takes at most 4 bytes; the unused rest is cut off below.
    std::string out(in.size() * 4, '\0');
    char* from = in.data();
    std::size_t fromLeft = in.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    const std::size_t done = iconv(convert, &from, &fromLeft, &to, &toLeft);
    iconv_close(convert);
    if (done == static_cast<std::size_t>(-1)) {
        return text;
    }
    out.resize(out.size() - toLeft);
    return out;
}

}  // namespace

TSystemDateTexts UserSystemDateTexts() {
    TSystemDateTexts texts;
    for (int m = 0; m < 12; ++m) {
        texts.ShortMonthNames[m] = TimeTextAsUtf8(nl_langinfo(static_cast<nl_item>(ABMON_1 + m)));
        texts.LongMonthNames[m] = TimeTextAsUtf8(nl_langinfo(static_cast<nl_item>(MON_1 + m)));
    }
    texts.ShortDateFormat = TimeTextAsUtf8(nl_langinfo(D_FMT));
    texts.FormatIsStrftime = true;
    return texts;
}

}  // namespace kestrine

#include "platform/date_locale.h"

#include "platform/wide_text.h"

namespace kestrine {
namespace {

// One of the user's locale texts, UTF-16 from the system, as UTF-8; "" when it has none.
std::string UserLocaleText(LCTYPE type) {
    wchar_t text[128];
    const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, text, 128);
    return n > 1 ? Narrowed(std::wstring_view(text, static_cast<std::size_t>(n - 1))) : "";
}

}  // namespace

TSystemDateTexts UserSystemDateTexts() {
    TSystemDateTexts texts;
    for (int m = 0; m < 12; ++m) {
        texts.ShortMonthNames[m] = UserLocaleText(LOCALE_SABBREVMONTHNAME1 + m);
        texts.LongMonthNames[m] = UserLocaleText(LOCALE_SMONTHNAME1 + m);
    }
    texts.ShortDateFormat = UserLocaleText(LOCALE_SSHORTDATE);
    texts.FormatIsStrftime = false;
    return texts;
}

}  // namespace kestrine

#include <gtest/gtest.h>

#include <string>

#include "orders/display_dates.h"
#include "platform/date_locale.h"

namespace kestrine {
namespace {

// Which locale Wine gives the user depends on the host, so the texts are held to their form,
// not to one language.
TEST(DateLocaleUnderWine, TheUsersMonthNamesAndPatternComeFromTheSystem) {
    const TSystemDateTexts texts = UserSystemDateTexts();
    EXPECT_FALSE(texts.FormatIsStrftime);
    for (int m = 0; m < 12; ++m) {
        EXPECT_FALSE(texts.ShortMonthNames[m].empty()) << m;
        EXPECT_FALSE(texts.LongMonthNames[m].empty()) << m;
        EXPECT_EQ(texts.LongMonthNames[m].find('\0'), std::string::npos) << m;
    }
    EXPECT_NE(texts.LongMonthNames[0], texts.LongMonthNames[11]);
    for (const char field : {'d', 'M', 'y'}) {
        EXPECT_NE(texts.ShortDateFormat.find(field), std::string::npos) << texts.ShortDateFormat;
    }
    EXPECT_EQ(texts.ShortDateFormat.find('%'), std::string::npos) << texts.ShortDateFormat;
}

TEST(DateLocaleUnderWine, TheUsersDatesReadBackAsWritten) {
    const TDateLocale locale = UserDateLocale();
    for (const TDateSerial date :
         {EncodeDate(2018, 7, 1), EncodeDate(1999, 12, 31), EncodeDate(2024, 2, 29)}) {
        const std::string text = DateToText(date, locale);
        EXPECT_EQ(TextToDate(text, locale), date) << text << " in " << locale.ShortDateFormat;
    }
}

}  // namespace
}  // namespace kestrine

// Cells written by a program, read without any toolkit: its date form, machine numbers.
#include "grid/cell_text_reader.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrine {
namespace {

TDateForm GermanForm() {
    TDateForm form;
    const char* longNames[12] = {"Januar",    "Februar", "M\xC3\xA4rz", "April",
                                 "Mai",       "Juni",    "Juli",        "August",
                                 "September", "Oktober", "November",    "Dezember"};
    for (int m = 0; m < 12; ++m) {
        form.LongMonthNames[m] = longNames[m];
        // The lengths are bytes, not letters. In UTF-8 the "ä" of "März" takes two, so four bytes
        // give "Mär", where three would give "Mä".
        form.ShortMonthNames[m] = std::string(longNames[m]).substr(0, m == 2 ? 4 : 3);
    }
    form.ShortDateFormat = "dd. MMM yyyy";
    return form;
}

TEST(CellTextReader, ReadsDatesInTheProgramsFormWhateverTheirCase) {
    const TCellTextReader reader(GermanForm());
    int64_t march = 0;
    ASSERT_TRUE(reader.ReadDateTime("05. M\xC3\xA4rz 2024", march));
    int64_t same = 0;
    // Upper case of a letter beyond ASCII, a two-digit year, a time of the machine's form.
    for (const char* text : {"05. M\xC3\x84RZ 2024", "5. m\xC3\xA4rz 24", "05. M\xC3\xA4r 2024"}) {
        ASSERT_TRUE(reader.ReadDateTime(text, same)) << text;
        EXPECT_EQ(same, march) << text;
    }
    ASSERT_TRUE(reader.ReadDateTime("05. M\xC3\xA4rz 2024 13:30", same));
    // Times are counted in milliseconds: 13:30 is 810 minutes, or 48,600,000. Taking the
    // difference keeps the test free of where the count starts.
    EXPECT_EQ(same - march, (13 * 60 + 30) * 60 * 1000LL);
    int64_t february = 0;
    // 2024 is a leap year, so 29 February exists. The 30th is refused below, not carried over into
    // March.
    ASSERT_TRUE(reader.ReadDateTime("29. Februar 2024", february));
    EXPECT_LT(february, march);
    for (const char* bad : {"30. Februar 2024", "05. Maerz 2024", "05/03/2024", ""}) {
        EXPECT_FALSE(reader.ReadDateTime(bad, same)) << bad;
    }
}

TEST(CellTextReader, ReadsNumbersAsMachinesWriteThem) {
    const TCellTextReader reader(GermanForm());
    struct Case {
        const char* Text;
        bool Ok;
        double Value;
    };
    // The German form does not affect numbers: the point is the decimal sign, and commas may only
    // separate groups of three digits, so "1,5" and "12,34" fail. Blanks around a number are
    // allowed. "-inf" is read as infinity, but "1e999", too large for a double, is refused.
    for (const Case& c :
         {Case{"1,5", false, 0}, Case{"1.5", true, 1.5}, Case{" -1,234,567.25 ", true, -1234567.25},
          Case{"12,34", false, 0}, Case{"1E+3", true, 1000},
          Case{"-inf", true, -std::numeric_limits<double>::infinity()}, Case{"1e999", false, 0},
          Case{"", false, 0}}) {
        double value = 0;
        EXPECT_EQ(reader.ReadFloat(c.Text, value), c.Ok) << c.Text;
        if (c.Ok) {
            // Exact comparison works because the finite values here, such as 1.5 and -1234567.25,
            // have exact binary forms.
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

}  // namespace
}  // namespace kestrine

/*
 * Checks the parts a sort is built from: text comparisons, readers that turn a cell into a number
 * or a moment, the choice of a style for a column, and the pass that returns row indexes in sorted
 * order. Small cases carry their expected results by hand. Larger sets are checked against an
 * independent answer, either the reading of QLocale or a stable sort that uses the single key
 * comparison. Random data comes from fixed seeds, so a failing text can be met again on the next
 * run.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "grid/sorting.h"
#include "grid/widgets/locale_text.h"

namespace kestrine {
namespace {

// A named locale, so that the expected readings do not depend on the settings of the machine.
const QLocale kUS(QLocale::English, QLocale::UnitedStates);

// Reduces a comparison result to -1, 0 or 1, as the tests rely on its sign and not its size.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

struct CompareCase {
    std::string a;
    std::string b;
    int expected;
};

// Characters beyond U+FFFF are stored in UTF-16 as two surrogates. U+1F600 begins with D83D, which
// is below E000 and FF21, so it sorts before both although its code point is higher. Comparing the
// UTF-8 bytes would give the opposite order.
TEST(CompareOrdinal, OrdersByUtf16CodeUnits) {
    const std::string fullwidthA = "\xEF\xBC\xA1";  // U+FF21
    const std::string emoji = "\xF0\x9F\x98\x80";   // U+1F600, a surrogate pair in UTF-16
    const std::string privateUse = "\xEE\x80\x80";  // U+E000
    const std::string hangul = "\xED\x9F\xBB";      // U+D7FB, below the surrogates
    for (const auto& c : std::vector<CompareCase>{{"a", "b", -1},
                                                  {"ab", "a", 1},
                                                  {"", "", 0},
                                                  {"Z", "a", -1},
                                                  {emoji, fullwidthA, -1},
                                                  {emoji, privateUse, -1},
                                                  {hangul, emoji, -1},
                                                  {"x" + emoji, "x" + fullwidthA, -1}}) {
        EXPECT_EQ(Sign(CompareOrdinal(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        // The swapped call must give the opposite sign; a comparison that failed this could not be
        // used for sorting.
        EXPECT_EQ(Sign(CompareOrdinal(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

// As text "Item 10" comes before "Item 9", because '1' is below '9'; by the number inside it comes
// after. A digit run with a letter attached, as in "9a", does not count as a number, so that pair
// falls back to text and '9' against '1' decides.
TEST(CompareNumericExtended, ComparesTheNumbersInside) {
    for (const auto& c :
         std::vector<CompareCase>{{"Item 9", "Item 10", -1},
                                  {"Item 10", "Item 9", 1},
                                  {"abc", "abcd", 0},
                                  {"Box 7 red", "Box 12 red", -1},
                                  {"Item 9a", "Item 10b", 1},  // no numbers: as text
                                  {"", "", 0},
                                  {"", "Item 1", -1},
                                  {"Item 1", "", 1},
                                  {"Item 5", "Item 5", 0}}) {
        EXPECT_EQ(Sign(CompareNumericExtended(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    }
}

struct FloatCase {
    const char* locale;
    const char* text;
};

class ReadFloat : public ::testing::TestWithParam<FloatCase> {};

// The quick reading of plain numbers must accept and give exactly what QLocale does.
TEST_P(ReadFloat, AgreesWithQLocale) {
    QLocale locale(GetParam().locale);
    TLocaleTextReader reader(locale);
    double mine = 0;
    // An accepted text and a refused one are both compared with QLocale, so the reader may not be
    // more lenient than the locale, nor stricter.
    bool myOk = reader.ReadFloat(GetParam().text, mine);
    bool qtOk = false;
    double qt = locale.toDouble(QString::fromUtf8(GetParam().text), &qtOk);
    EXPECT_EQ(myOk, qtOk) << GetParam().text;
    if (myOk && qtOk) {
        // Exact equality is meant: a result off by the last bit would be a different number and
        // could change the order of two cells.
        EXPECT_EQ(mine, qt) << GetParam().text;
    }
}

// The same text can differ by locale: in "1,5" the comma is the decimal sign in German, giving
// 1.5, and a group sign in US English. The long text starting with 0.1 has more digits than a
// double can hold, so it tests rounding.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFloat,
    ::testing::Values(
        FloatCase{"en_US", "12"}, FloatCase{"en_US", " -3.25 "}, FloatCase{"en_US", "+5"},
        FloatCase{"en_US", ".5"}, FloatCase{"en_US", "5."}, FloatCase{"en_US", "-.5"},
        FloatCase{"en_US", "007"}, FloatCase{"en_US", "0.1000000000000000055511151231257827"},
        FloatCase{"en_US", "1,234.5"}, FloatCase{"en_US", "1e5"}, FloatCase{"en_US", "1.2.3"},
        FloatCase{"en_US", "-"}, FloatCase{"en_US", ""}, FloatCase{"en_US", "12 345"},
        FloatCase{"en_US", "x"}, FloatCase{"en_US", "1,5"}, FloatCase{"de_DE", "1,5"},
        FloatCase{"de_DE", "1.234,5"}, FloatCase{"de_DE", "1.5"}, FloatCase{"de_DE", "-0,25"}));

// The core's reading of numbers as machines write them must accept and give what the C locale
// does, on every text over the characters a number is written with.
TEST(ReadFloat, TheMachineReaderAgreesWithTheCLocale) {
    // Chosen by hand because random texts would seldom hit them: group signs in right and wrong
    // places, exponents too large or too small for a double, and the words for infinity and
    // not-a-number.
    std::vector<std::string> texts = {"1,000",    "1,000.5", "10,000,000", "1,00", "1000,000",
                                      "0,100",    "1e400",   "1e-400",     "inf",  "-INF",
                                      "nan",      "-nan",    "1,000e3",    " 7 ",  "1e0005",
                                      "infinity", ".e5"};
    const std::string alphabet = "0123456789,.e+- ";
    std::mt19937 random(23);
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 1 to 9 characters. Many of these texts are not numbers, so refusing is
        // tested along with reading.
        std::string text(1 + random() % 9, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        texts.push_back(text);
    }
    const TCellTextReader& machine = TCellTextReader::Machine();
    for (const std::string& text : texts) {
        double mine = 0;
        bool myOk = machine.ReadFloat(text, mine);
        bool qtOk = false;
        double qt = QLocale::c().toDouble(QString::fromStdString(text), &qtOk);
        // An assertion ends the test at the first disagreement, so a fault does not print a
        // message for thousands of texts.
        ASSERT_EQ(myOk, qtOk) << "[" << text << "]";
        // Not-a-number is unequal even to itself, so for it the agreement on acceptance is the
        // whole check.
        if (myOk && !std::isnan(qt)) {
            EXPECT_EQ(mine, qt) << "[" << text << "]";
        }
    }
}

// The first text sets the reference moment, midnight on 15 January 2024. Every other spelling must
// give the same number, and readers for other locales too, so values from different readers are on
// one scale.
TEST(ReadDateTime, ReadsTheLocalesFormsAsOneMoment) {
    TLocaleTextReader us(kUS);
    int64_t a = 0;
    int64_t b = 0;
    ASSERT_TRUE(us.ReadDateTime("1/15/2024", a));
    for (const char* same :
         {"01/15/2024", "1/15/24", "Monday, January 15, 2024", "1/15/2024 12:00 am"}) {
        // Without the assertion a failed reading could leave the value of the previous text in b,
        // and the comparison below would mean nothing.
        ASSERT_TRUE(us.ReadDateTime(same, b)) << same;
        EXPECT_EQ(a, b) << same;
    }
    ASSERT_TRUE(us.ReadDateTime("1/15/2024 1:30 PM", b));
    // 1:30 PM is 13 * 60 + 30 = 810 minutes after midnight, or 48,600,000 milliseconds.
    EXPECT_EQ(b - a, (13 * 60 + 30) * 60 * 1000LL);
    // Month 15, 30 February, a missing year, an empty text, a trailing letter, minute 61 and a
    // lone month name are refused outright, not rounded to a nearby date.
    for (const char* bad : {"15/1/2024", "2/30/2024", "1/15", "", "1/15/2024x", "12:61", "Jan"}) {
        EXPECT_FALSE(us.ReadDateTime(bad, b)) << bad;
    }

    TLocaleTextReader gb(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ASSERT_TRUE(gb.ReadDateTime("15/01/2024", b));
    EXPECT_EQ(a, b);
    TLocaleTextReader c(QLocale::c());
    ASSERT_TRUE(c.ReadDateTime("15 Jan 2024", b));
    EXPECT_EQ(a, b);
    TLocaleTextReader de(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(de.ReadDateTime("15.01.24", b));
    EXPECT_EQ(a, b);
}

// A column may mix times and dates. Even a time at the very end of the day must stay below a date
// as early as 1900, so the two kinds do not interleave.
TEST(ReadDateTime, ATimeAloneComesBeforeEveryDate) {
    TLocaleTextReader us(kUS);
    int64_t time = 0;
    int64_t date = 0;
    ASSERT_TRUE(us.ReadDateTime("11:59 PM", time));
    ASSERT_TRUE(us.ReadDateTime("1/1/1900", date));
    EXPECT_LT(time, date);
}

// The value is in milliseconds since midnight: 12:30 is 750 minutes, and 750 * 60,000 =
// 45,000,000. An hour above 12 together with a day period is refused, and so is a bare "12"
// without minutes.
TEST(ReadTime, ReadsHoursMinutesSecondsAndDayPeriods) {
    TLocaleTextReader us(kUS);
    struct Case {
        const char* text;
        int64_t msecs;  // -1: not a time
    };
    for (const Case& c : std::vector<Case>{{"12:30", 45000000},
                                           {"1:05 PM", 47100000},
                                           {"1:05 pm", 47100000},
                                           {"12:00 AM", 0},
                                           {"0:00:01.5", 1500},
                                           {"23:59:59", 86399000},
                                           {"24:00", -1},
                                           {"13:00 PM", -1},
                                           {"12", -1},
                                           {"1/15/2024", -1}}) {
        int64_t v = 0;
        bool ok = us.ReadTime(c.text, v);
        EXPECT_EQ(ok, c.msecs >= 0) << c.text;
        // When the reading and the expectation disagree the line above has already reported it, so
        // the value is compared just where both say it is a time.
        if (ok && c.msecs >= 0) {
            EXPECT_EQ(v, c.msecs) << c.text;
        }
    }
}

struct DetectCase {
    std::vector<std::string_view> texts;
    TSortStyle style;
};

// Numbers are tried before date-times, and plain text is what remains when some cell does not
// read. One such cell is enough: "10" with "x" is ssNormal. An empty list has no cell to object,
// so the first style tried, ssNumeric, stands.
TEST(DetectSortStyle, SettlesOnTheFirstStyleEveryCellReads) {
    TLocaleTextReader us(kUS);
    for (const auto& c :
         std::vector<DetectCase>{{{"10", "9", "-1.5"}, ssNumeric},
                                 {{"12:30", "1:05 PM"}, ssDateTime},
                                 {{"1/15/2024", "2/3/2023 10:00"}, ssDateTime},
                                 {{"12:30", "1/15/2024"}, ssDateTime},
                                 {{"10", "", "3"}, ssNormal},  // empty reads as nothing
                                 {{"10", "x"}, ssNormal},
                                 {{}, ssNumeric}}) {
        EXPECT_EQ(DetectSortStyle(c.texts, us), c.style);
    }
}

// SortPass returns positions into the keys and not the texts, so they are mapped back here. The
// views point into keys, which stays alive and unchanged for the whole call.
std::vector<std::string> Sorted(const std::vector<std::string>& keys, const TSortPassOptions& o) {
    std::vector<std::string_view> views(keys.begin(), keys.end());
    std::vector<std::string> out;
    for (int32_t i : SortPass(views, o)) {
        out.push_back(keys[i]);
    }
    return out;
}

// One set of options is changed step by step, so each expectation also depends on the settings
// left from the lines above it.
TEST(SortPass, StylesDirectionsAndTies) {
    TLocaleTextReader us(kUS);
    TSortPassOptions o;
    o.Reader = &us;
    // Case folding makes apple and Apple level: they keep their order both ways.
    EXPECT_EQ(Sorted({"pear", "apple", "Apple", "APPLE"}, o),
              (std::vector<std::string>{"apple", "Apple", "APPLE", "pear"}));
    // Level keys keep their input order when descending too, so "Apple" stays before "apple".
    // Reversing an ascending result would swap them.
    o.Direction = sdDescending;
    EXPECT_EQ(Sorted({"Apple", "pear", "apple"}, o),
              (std::vector<std::string>{"pear", "Apple", "apple"}));
    o.Direction = sdAscending;
    // With case respected the character codes decide, and capitals come before small letters: "B",
    // "a", "b".
    o.CaseSensitive = true;
    EXPECT_EQ(Sorted({"b", "a", "B"}, o), (std::vector<std::string>{"B", "a", "b"}));
    // Only A to Z fold: a capital with an accent stays where its code puts it.
    o.CaseSensitive = false;
    EXPECT_EQ(Sorted({"\xC3\xA9", "\xC3\x89", "z"}, o),
              (std::vector<std::string>{"z", "\xC3\x89", "\xC3\xA9"}));

    // "x" does not read as a number and is compared as text, which puts it behind the digits here.
    // The later test with UnreadFirst expects such cells in front.
    o.Style = ssNumeric;
    EXPECT_EQ(Sorted({"10", "9", "x", "-2"}, o), (std::vector<std::string>{"-2", "9", "10", "x"}));
    // Every key reads: signs, sizes far apart, and the two zeros level with each other.
    const std::vector<std::string> numbers{"0",  "-1e300", "-0",      "1e-300",
                                           "-2", "1e300",  "-1e-300", "0.0"};
    EXPECT_EQ(Sorted(numbers, o), (std::vector<std::string>{"-1e300", "-2", "-1e-300", "0", "-0",
                                                            "0.0", "1e-300", "1e300"}));
    o.Direction = sdDescending;
    // "0", "-0" and "0.0" keep their input order in this direction as well. The two zeros have
    // different bits as doubles, so an order taken from the bits has to treat them as one value.
    EXPECT_EQ(Sorted(numbers, o), (std::vector<std::string>{"1e300", "1e-300", "0", "-0", "0.0",
                                                            "-1e-300", "-2", "-1e300"}));
    o.Direction = sdAscending;
    o.Style = ssNumericExtended;
    EXPECT_EQ(Sorted({"Item 10", "Item 9", "Item 100"}, o),
              (std::vector<std::string>{"Item 9", "Item 10", "Item 100"}));
    o.Style = ssDateTime;
    // A date without a time counts as midnight, so it comes before 1:00 PM on the same day. The
    // time alone comes before all three dates.
    EXPECT_EQ(Sorted({"2/1/2024", "1/15/2024 1:00 PM", "1/15/2024", "12:30"}, o),
              (std::vector<std::string>{"12:30", "1/15/2024", "1/15/2024 1:00 PM", "2/1/2024"}));
    o.Style = ssTime;
    // Text order would put "12:30" first and "9:00" last; by time of day it is 9:00, 12:30 and
    // 13:05.
    EXPECT_EQ(Sorted({"1:05 PM", "12:30", "9:00"}, o),
              (std::vector<std::string>{"9:00", "12:30", "1:05 PM"}));
    o.Style = ssCustom;
    TSortCustom byLength = [](std::string_view a, std::string_view b) {
        return static_cast<int>(a.size()) - static_cast<int>(b.size());
    };
    // The options hold just the address of the function, so byLength has to live as long as they
    // are used.
    o.Custom = &byLength;
    EXPECT_EQ(Sorted({"ccc", "a", "bb", "d"}, o),
              (std::vector<std::string>{"a", "d", "bb", "ccc"}));
}

// Cells a program wrote: dates in its own pattern, read as it wrote them whatever the grid's
// locale reads, and cells that are not numbers or dates before all that are, in both the pass
// and the single comparison.
TEST(SortPass, CellsAProgramWroteReadInItsDatePatternWithUnreadCellsFirst) {
    // Ascending lists the keys in strictly rising order without ties. The checks of neighbouring
    // pairs depend on that, and so does reversing the list to get the descending order.
    struct TCase {
        const char* Pattern;
        TSortStyle Style;
        std::vector<std::string> Keys;
        std::vector<std::string> Ascending;
    };
    // In each date case plain text order would be wrong: "01/01/19" would lead although it is the
    // latest. In the numeric case "nan" is placed among the texts, not among the numbers, and the
    // texts are in order among themselves.
    const std::vector<TCase> cases = {
        {"MM/dd/yy",
         ssDateTime,
         {"01/01/19", "12/01/18", "02/15/18", "", "n/a", "12/02/18"},
         {"", "n/a", "02/15/18", "12/01/18", "12/02/18", "01/01/19"}},
        {"dd.MM.yyyy",
         ssDateTime,
         {"01.12.2018", "02.01.2018", "31.01.2018"},
         {"02.01.2018", "31.01.2018", "01.12.2018"}},
        {"dd-MMM-yy",
         ssDateTime,
         {"01-Jan-19", "15-Dec-18", "02-Mar-18"},
         {"02-Mar-18", "15-Dec-18", "01-Jan-19"}},
        {"MM/dd/yy",
         ssNumeric,
         {"10031.34", "1072.34", "", "N/A", "99.5", "-3", "nan", "1x"},
         {"", "1x", "N/A", "nan", "-3", "99.5", "1072.34", "10031.34"}},
    };
    // The month names come from the C locale and are part of the form, so "15-Dec-18" can be read
    // while the default locale is German.
    TDateForm form;
    for (int m = 0; m < 12; ++m) {
        form.ShortMonthNames[m] = QLocale::c().monthName(m + 1, QLocale::ShortFormat).toStdString();
        form.LongMonthNames[m] = QLocale::c().monthName(m + 1).toStdString();
    }
    // The user's locale reads day first and writes a decimal comma: not what the cells hold.
    const QLocale before;
    // The default locale is shared by the whole process. It is put back at the end so that later
    // tests do not run under the German one, and the checks in between do not leave the function
    // early.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const TCase& c : cases) {
        form.ShortDateFormat = c.Pattern;
        // Kept in a local variable for the whole round, because the options take a plain pointer
        // that does not keep the reader alive.
        const std::shared_ptr<const TCellTextReader> reader = CellTextReader(form);
        TSortPassOptions o;
        o.Reader = reader.get();
        o.Style = c.Style;
        o.UnreadFirst = true;
        EXPECT_EQ(Sorted(c.Keys, o), c.Ascending) << c.Pattern;
        // Comparing each key with its neighbour shows that the single comparison gives the same
        // order as the pass, including the step from the last unread text to the first value.
        for (size_t i = 1; i < c.Ascending.size(); ++i) {
            EXPECT_LT(CompareSortKeys(c.Ascending[i - 1], c.Ascending[i], o), 0)
                << c.Ascending[i - 1] << " vs " << c.Ascending[i];
        }
        o.Direction = sdDescending;
        // Descending turns the whole list round, so the unread cells, first when ascending, come
        // last.
        std::vector<std::string> descending(c.Ascending.rbegin(), c.Ascending.rend());
        EXPECT_EQ(Sorted(c.Keys, o), descending) << c.Pattern;
    }
    QLocale::setDefault(before);
}

// The pass converts each key once and compares prefixes; it must give the order a plain
// stable sort by the key comparison gives.
TEST(SortPass, MatchesAStableSortByTheKeyComparison) {
    TLocaleTextReader us(kUS);
    std::mt19937 rng(7);
    // Many of these words share their first letters, differ just in case, or continue one another,
    // so a comparison by prefixes has to look further to tell them apart. With 400 keys drawn from
    // 12 words, ties are frequent too.
    const std::vector<std::string> words{
        "ACME", "acme", "Acme Supply", "acme supply co",    "B",           "b",
        "",     "Zeta", "zeta ",       "\xC3\xA9t\xC3\xA9", "ACME SUPPLY", "acmf"};
    for (TSortStyle style : {ssNormal, ssNumeric, ssDateTime}) {
        for (TSortDirection dir : {sdAscending, sdDescending}) {
            for (bool caseSensitive : {false, true}) {
                std::vector<std::string> keys;
                for (int i = 0; i < 400; ++i) {
                    switch (style) {
                        case ssNumeric:
                            // Exponents in either case read the same, folded or not.
                            keys.push_back(std::to_string(static_cast<int>(rng() % 50) - 25) +
                                           (rng() % 2 ? ".5" : "") +
                                           (rng() % 4 == 0 ? (rng() % 2 ? "E1" : "e1") : ""));
                            break;
                        case ssDateTime:
                            // Days stop at 28, so each combination is a real date in every month.
                            // About a third of the keys carry a time, with the day period in
                            // either case.
                            keys.push_back(
                                std::to_string(1 + rng() % 12) + "/" +
                                std::to_string(1 + rng() % 28) + "/" +
                                std::to_string(1900 + rng() % 200) +
                                (rng() % 3 == 0 ? (rng() % 2 ? " 1:00 PM" : " 1:00 pm") : ""));
                            break;
                        default:
                            keys.push_back(words[rng() % words.size()]);
                    }
                }
                TSortPassOptions o;
                o.Style = style;
                o.Direction = dir;
                o.CaseSensitive = caseSensitive;
                o.Reader = &us;
                // Takes its direction from d and not from the options, because the keys for the
                // second round are needed in ascending order whichever direction is under test.
                auto stableOrder = [&](TSortDirection d) {
                    std::vector<int32_t> order(keys.size());
                    std::iota(order.begin(), order.end(), 0);
                    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
                        int c = CompareSortKeys(keys[x], keys[y], o);
                        // For descending order the test is turned round instead of the result, so
                        // level keys stay in input order, as the pass promises.
                        return d == sdDescending ? c > 0 : c < 0;
                    });
                    return order;
                };
                // Shuffled keys, then the same keys already in ascending order.
                for (bool ordered : {false, true}) {
                    if (ordered) {
                        std::vector<std::string> sorted;
                        for (int32_t i : stableOrder(sdAscending)) {
                            sorted.push_back(keys[i]);
                        }
                        // stableOrder refers to keys itself, so from here on it works out the
                        // expected order for the sorted keys.
                        keys = sorted;
                    }
                    // Made anew in each round, since views taken before keys was replaced would no
                    // longer be valid.
                    std::vector<std::string_view> views(keys.begin(), keys.end());
                    // Positions are compared and not texts, so two equal keys in the wrong order
                    // are noticed as well.
                    EXPECT_EQ(SortPass(views, o), stableOrder(dir))
                        << "style " << style << " dir " << dir << " case " << caseSensitive
                        << " ordered " << ordered;
                }
            }
        }
    }
}

// Dates as the detail display writes them (M/d/yy) and texts that nearly are: the pass reads
// each key once and sorts the values by their bits, and must give the order a plain stable
// sort by the single comparison gives, with the keys that do not read first as the display
// sorts them, in both directions and both case rules, ties among many repeated keys included.
TEST(SortPass, DatesInTheDisplaysFormMatchTheKeyComparison) {
    TDateForm form;
    for (int m = 0; m < 12; ++m) {
        form.ShortMonthNames[m] = QLocale::c().monthName(m + 1, QLocale::ShortFormat).toStdString();
        form.LongMonthNames[m] = QLocale::c().monthName(m + 1).toStdString();
    }
    // This pattern has no leading zeros, but "01/05/21" and the four-digit "1/5/2021" are expected
    // to read under it too, as the list below shows.
    form.ShortDateFormat = "M/d/yy";
    const std::shared_ptr<const TCellTextReader> reader = CellTextReader(form);
    // Days and years around the edges (the century of two-digit years, leap days), blanks,
    // times after the date and alone, day periods in either case: every one reads.
    const std::vector<std::string> dates{
        "1/5/21",         "01/05/21",       "1/5/2021",     "12/31/20",    "1/1/21",
        "2/29/20",        "2/28/21",        "1/5/99",       "1/5/00",      "1/1/0001",
        "12/31/9999",     "3/1/2100",       " 1/5/21",      "1/5/21 ",     "1/5/21\t",
        "1/5/21 1:00 PM", "1/5/21 1:00 pm", "1/5/21 13:00", "1/5/21 0:00", "1/5/21 23:59:59.999",
        "12:30",          "1:05 PM",        "0:00"};
    for (const std::string& d : dates) {
        int64_t value = 0;
        // If a text here stopped being readable, the round meant for readable dates alone would
        // turn into a mixed one unnoticed; the assertion prevents that.
        ASSERT_TRUE(reader->ReadDateTime(d, value)) << d;  // so the pass sorts by the values
    }
    // Nearly dates, which do not read: they sort as texts before all that do.
    const std::vector<std::string> unread{"",
                                          " ",
                                          "n/a",
                                          "N/A",
                                          "2/29/21",
                                          "13/1/21",
                                          "0/1/21",
                                          "1/32/21",
                                          "1/5",
                                          "1/5/",
                                          "1//21",
                                          "1/1/1",
                                          "1/5/215",
                                          "1/5/21x",
                                          "x1/5/21",
                                          "1/5/21 25:00",
                                          "1/5/21 1:00 XM",
                                          "-1/5/21",
                                          "\xC3\xA9",
                                          "1\xEF\xBC\x8F"
                                          "5\xEF\xBC\x8F"
                                          "21"};
    // Built in a function called on the spot, so that the joined list can be const.
    const std::vector<std::string> both = [&] {
        std::vector<std::string> all = dates;
        all.insert(all.end(), unread.begin(), unread.end());
        return all;
    }();
    // Each text five times, shuffled, so that many keys tie.
    for (const std::vector<std::string>* texts : {&dates, &both}) {
        std::vector<std::string> keys;
        for (int copy = 0; copy < 5; ++copy) {
            keys.insert(keys.end(), texts->begin(), texts->end());
        }
        // Five copies give 115 keys for the dates and 215 for both lists. The expected order is
        // worked out from the same shuffled keys, so it fits whatever arrangement the shuffle
        // gives.
        std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
        const std::vector<std::string_view> views(keys.begin(), keys.end());
        for (TSortDirection dir : {sdAscending, sdDescending}) {
            for (bool caseSensitive : {false, true}) {
                TSortPassOptions o;
                o.Style = ssDateTime;
                o.Direction = dir;
                o.CaseSensitive = caseSensitive;
                o.Reader = reader.get();
                o.UnreadFirst = true;
                // The reference is worked out with the very same options. Different spellings of
                // one moment, such as "1/5/21" and "1/5/21 0:00", have to stay in shuffled order
                // there and in the pass.
                std::vector<int32_t> expected(keys.size());
                std::iota(expected.begin(), expected.end(), 0);
                std::stable_sort(expected.begin(), expected.end(), [&](int32_t x, int32_t y) {
                    const int c = CompareSortKeys(keys[x], keys[y], o);
                    return dir == sdDescending ? c > 0 : c < 0;
                });
                EXPECT_EQ(SortPass(views, o), expected)
                    << "unread " << (texts == &both) << " dir " << dir << " case " << caseSensitive;
            }
        }
    }
}

// Numbers mixed with texts compare two ways and need not be consistent; the sort must still
// end with every row exactly once.
TEST(SortPass, SurvivesAnInconsistentComparison) {
    std::mt19937 rng(11);
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i) {
        // About half the keys are plain numbers and half have a letter attached, so both kinds of
        // comparison occur throughout the run.
        keys.push_back(rng() % 2 ? std::to_string(rng() % 30) : std::to_string(rng() % 30) + "a");
    }
    std::vector<std::string_view> views(keys.begin(), keys.end());
    TSortPassOptions o;
    o.Style = ssNumeric;
    std::vector<int32_t> order = SortPass(views, o);
    // No particular order is expected here. Sorting the returned positions must give 0 to 4999
    // without a gap or repeat, which shows that no row was lost or doubled.
    std::sort(order.begin(), order.end());
    std::vector<int32_t> all(keys.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(order, all);
}

}  // namespace
}  // namespace kestrine

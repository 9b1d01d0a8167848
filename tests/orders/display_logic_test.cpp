// The detail display's logic fed directly: dates, checks, custom choices, line mapping, names.
#include <gtest/gtest.h>

#include "orders/display_dates.h"
#include "orders/display_logic.h"

namespace kestrine {
namespace {

// Month names stay English, so cases built with this differ in the short date format alone.
TDateLocale Locale(const char* format) {
    TDateLocale locale = TDateLocale::English();
    locale.ShortDateFormat = format;
    return locale;
}

// The internal text is the year less 1700, then month and day in two digits each: 2018 gives 318,
// so 30 July 2018 becomes 3180730.
TEST(DisplayDates, InternalAndDisplayedTexts) {
    const TDateLocale english = TDateLocale::English();
    const struct {
        int Y, M, D;
        const char* Internal;
        const char* Displayed;
    } cases[] = {
        {2018, 7, 30, "3180730", "Jul 30, 2018"},  {2018, 3, 5, "3180305", "Mar 05, 2018"},
        {1999, 12, 31, "2991231", "Dec 31, 1999"}, {2000, 1, 1, "3000101", "Jan 01, 2000"},
        {1899, 12, 31, "1991231", "Dec 31, 1899"}, {1900, 1, 1, "2000101", "Jan 01, 1900"},
    };
    for (const auto& c : cases) {
        const TDateSerial date = EncodeDate(c.Y, c.M, c.D);
        EXPECT_EQ(InternalDateText(date), c.Internal);
        EXPECT_EQ(DisplayedDateText(date, english), c.Displayed);
        EXPECT_EQ(DecodeDate(date), (TCalendarDay{c.Y, c.M, c.D}));
    }
    // Every day of the 1900s compares below every day from 2000 on.
    EXPECT_LT(std::stol(InternalDateText(EncodeDate(1999, 12, 31))),
              std::stol(InternalDateText(EncodeDate(2000, 1, 1))));
    TDateLocale french = english;
    // The name lists count from 0, so index 6 is July.
    french.ShortMonthNames[6] = "juil.";
    EXPECT_EQ(DisplayedDateText(EncodeDate(2018, 7, 30), french), "juil. 30, 2018");
    // 1 January 1900 being 2 puts day 0 at 30 December 1899.
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);  // the serial counts as the platform's did
}

// A month given by name settles the order whatever the format, and a leading four-digit number is
// taken as the year. Otherwise the format decides, and a date that does not fit it gives the zero
// date: "07/30/2018" under dd/MM/yyyy would need a month 30 and is not swapped round. By default
// two-digit years fall in 1920 to 2019, so "12/31/19" is 2019 but "1/1/20" is 1920.
TEST(DisplayDates, TextToDate) {
    TDateLocale french = Locale("dd/MM/yyyy");
    french.ShortMonthNames[6] = "juil.";
    french.LongMonthNames[6] = "juillet";
    const struct {
        const char* Text;
        const char* Format;
        int Y, M, D;  // 0: the zero date
    } cases[] = {
        {"30-JUL-2018", "M/d/yy", 2018, 7, 30},
        {"30-JUL-2018", "dd.MM.yyyy", 2018, 7, 30},
        {"30-JUL-2018", "yyyy-MM-dd", 2018, 7, 30},
        {"Jul 30 2018", "dd.MM.yyyy", 2018, 7, 30},
        {"july 4 1999", "M/d/yy", 1999, 7, 4},
        {"07/30/2018", "M/d/yy", 2018, 7, 30},
        {"30/07/2018", "dd/MM/yyyy", 2018, 7, 30},
        {"07/30/2018", "dd/MM/yyyy", 0, 0, 0},
        {"2018-07-30", "dd/MM/yyyy", 2018, 7, 30},
        {"2018\\7\\30", "M/d/yy", 2018, 7, 30},
        {"7 30 18", "M/d/yy", 2018, 7, 30},
        {"1/1/00", "M/d/yy", 2000, 1, 1},
        {"12/31/19", "M/d/yy", 2019, 12, 31},
        {"1/1/20", "M/d/yy", 1920, 1, 1},
        {"1/1/99", "M/d/yy", 1999, 1, 1},
        {"2/29/2020", "M/d/yy", 2020, 2, 29},
        {"2/29/2019", "M/d/yy", 0, 0, 0},
        {"13/1/2019", "M/d/yy", 0, 0, 0},
        {"", "M/d/yy", 0, 0, 0},
        {"no date", "M/d/yy", 0, 0, 0},
        {"1/2", "M/d/yy", 0, 0, 0},
        {"1/2/3/4", "M/d/yy", 0, 0, 0},
        {"30-XYZ-2018", "M/d/yy", 0, 0, 0},
        {"30-JUL-JUL", "M/d/yy", 0, 0, 0},
        {"1.2.2019", "M/d/yy", 0, 0, 0},
        {"12345/1/1", "M/d/yy", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A year of 0 in the table marks a text that must give the zero date.
        const TDateSerial expected = c.Y ? EncodeDate(c.Y, c.M, c.D) : kZeroDate;
        EXPECT_EQ(TextToDate(c.Text, Locale(c.Format)), expected) << c.Text << " " << c.Format;
    }
    // The short name matches with or without its full stop and in capitals, and the long name is
    // accepted as well.
    EXPECT_EQ(TextToDate("30 juil. 2018", french), EncodeDate(2018, 7, 30));
    EXPECT_EQ(TextToDate("30 JUIL 2018", french), EncodeDate(2018, 7, 30));
    EXPECT_EQ(TextToDate("30 juillet 2018", french), EncodeDate(2018, 7, 30));
    // Another window for two-digit years; four digits are never moved.
    const TDateLocale us = Locale("M/d/yy");
    // The third argument is the first year of the hundred-year window. With 1947 it runs to 2046,
    // so 46 becomes 2046 and 47 becomes 1947.
    EXPECT_EQ(TextToDate("1/1/20", us, 1947), EncodeDate(2020, 1, 1));
    EXPECT_EQ(TextToDate("1/1/46", us, 1947), EncodeDate(2046, 1, 1));
    EXPECT_EQ(TextToDate("1/1/47", us, 1947), EncodeDate(1947, 1, 1));
    EXPECT_EQ(TextToDate("1/1/1920", us, 1947), EncodeDate(1920, 1, 1));
}

// One letter gives the bare number and two pad it to two digits; MMM and MMMM give the short and
// long month names. Text in single quotes is copied as it stands, and a doubled quote yields one
// quote.
TEST(DisplayDates, DateToTextFollowsTheShortFormat) {
    const TDateSerial date = EncodeDate(2018, 7, 5);
    const struct {
        const char* Format;
        const char* Text;
    } cases[] = {
        {"M/d/yy", "7/5/18"},         {"dd.MM.yyyy", "05.07.2018"}, {"yyyy-MM-dd", "2018-07-05"},
        {"d MMM yyyy", "5 Jul 2018"}, {"d 'de' MMMM", "5 de July"}, {"dd''MM", "05'07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateToText(date, Locale(c.Format)), c.Text) << c.Format;
    }
    // The zero date turns into empty text and not into the day with serial 0.
    EXPECT_EQ(DateToText(kZeroDate, Locale("M/d/yy")), "");
}

// The answer is the address of a message, or null when the range is in order. A missing end is a
// problem of its own, and a range of a single day is allowed.
TEST(DisplayChecks, RangeRules) {
    EXPECT_EQ(DateOrderProblem("", "3180730"), &kMsgNoDateRange);
    EXPECT_EQ(DateOrderProblem("3180730", ""), &kMsgNoDateRange);
    EXPECT_EQ(DateOrderProblem("3180731", "3180730"), &kMsgDateOrder);
    EXPECT_EQ(DateOrderProblem("2991231", "3000101"), nullptr);
    EXPECT_EQ(DateOrderProblem("3180730", "3180730"), nullptr);
    // 1 January to 11 April of a year without 29 February is 100 days; 12 April is one more.
    EXPECT_FALSE(OverLimit(EncodeDate(2019, 1, 1), EncodeDate(2019, 4, 11)));
    EXPECT_TRUE(OverLimit(EncodeDate(2019, 1, 1), EncodeDate(2019, 4, 12)));
    EXPECT_TRUE(OverLimit(EncodeDate(2020, 1, 1), EncodeDate(2020, 4, 11)));  // leap year
    // Exactly 100 days across the turn of the year: 31 for December, 31 for January, 29 for
    // February and 9 in March.
    EXPECT_FALSE(OverLimit(EncodeDate(2019, 12, 1), EncodeDate(2020, 3, 10)));
}

// The heading ends before the first hyphen that is followed by a blank, keeping its own trailing
// blank, and the value runs to the next such hyphen: "FUND - 0160- A - B" gives "0160". Without a
// hyphen and blank the whole text is the heading, as in "None -"; the plain hyphen in "A-B" does
// not split.
TEST(DisplayChecks, CustomChoicesSplitAtHyphenBlank) {
    const struct {
        const char* Text;
        const char* Heading;
        const char* Value;
    } cases[] = {
        {"AGENT - J SMITH", "AGENT ", "J SMITH"}, {"None -", "None -", ""}, {"", "", ""},
        {"FUND - 0160- A - B", "FUND ", "0160"},  {"A-B - C", "A-B ", "C"},
    };
    for (const auto& c : cases) {
        const TCustomChoice choice = SplitCustomChoice(c.Text);
        EXPECT_EQ(choice.Heading, c.Heading) << c.Text;
        EXPECT_EQ(choice.Value, c.Value) << c.Text;
    }
    // Only the first two pieces are used; the third is dropped.
    EXPECT_EQ(CustomChoiceText("REQUESTOR^REQ^extra"), "REQUESTOR - REQ");
    // A choice the box lists splits back into the server's code.
    EXPECT_EQ(SplitCustomChoice(CustomChoiceText("REQUESTOR^REQ")).Value, "REQ");
}

TEST(DisplayLines, OrderLinesFillTheColumnsByTheirPieces) {
    // Piece n reads "pn", the date piece a date.
    std::string line = "30-JUL-2018";
    // The server's line has 22 pieces but the grid has 21 columns, so "p22" must turn up nowhere.
    for (int piece = 2; piece <= 21; ++piece) {
        line += "^p" + std::to_string(piece);
    }
    line += "^p22";
    std::vector<std::string> cells;
    OrderCells(line, Locale("M/d/yy"), cells);
    ASSERT_EQ(cells.size(), 21u);
    // Entry c is the number, counted from 1, of the piece shown in column c: column 4 takes piece
    // 2 and column 8 takes piece 3. A changed column order must be matched here.
    const int pieces[] = {11, 1,  14, 13, 2,  15, 16, 8,  3,  17, 10,
                          9,  12, 7,  4,  18, 5,  19, 20, 21, 6};
    for (int c = 0; c < 21; ++c) {
        if (c != kDateColumn) {
            EXPECT_EQ(cells[c], "p" + std::to_string(pieces[c])) << c;
        }
    }
    EXPECT_EQ(cells[kDateColumn], "7/30/18");

    // The same vector is filled again, so a short line must also clear what the previous line
    // left. A first piece that is no date leaves its cell empty instead of showing the raw text.
    OrderCells("not a date^12.00^AGENT", Locale("M/d/yy"), cells);
    EXPECT_EQ(cells[kDateColumn], "");
    EXPECT_EQ(cells[4], "12.00");
    EXPECT_EQ(cells[8], "AGENT");
    EXPECT_EQ(cells[kIenColumn], "");
    OrderCells("", Locale("M/d/yy"), cells);
    // An empty line still gives all 21 cells, so callers can index any column.
    EXPECT_EQ(cells, std::vector<std::string>(21));

    // Fourteen pieces go in and thirteen cells come out; the last piece is dropped.
    ItemCells("1^2^3^4^5^6^7^8^9^10^11^12^13^14", cells);
    ASSERT_EQ(cells.size(), 13u);
    EXPECT_EQ(cells[0], "1");
    EXPECT_EQ(cells[12], "13");
    ItemCells("No Data", cells);
    EXPECT_EQ(cells[0], "No Data");
    EXPECT_EQ(cells[1], "");

    // The custom headings fill columns from 17 on in list order, the third landing at 19. An empty
    // list is allowed and leaves the fixed headings in place.
    EXPECT_EQ(OrderHeadings({"A ", "", "C"})[17], "A ");
    EXPECT_EQ(OrderHeadings({"A ", "", "C"})[19], "C");
    EXPECT_EQ(OrderHeadings({})[kIenColumn], kIenHeading);
}

// Only the first line decides, by its first piece in the case of "No Data". "MORE THAN 80" must
// match in capitals; anything else counts as lines, even when "No Data" follows further down.
TEST(DisplayLines, ItemAnswers) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ClassifyItemAnswer(V{}), TItemAnswer::None);
    EXPECT_EQ(ClassifyItemAnswer(V{"No Data"}), TItemAnswer::NoData);
    EXPECT_EQ(ClassifyItemAnswer(V{"No Data^x"}), TItemAnswer::NoData);
    EXPECT_EQ(ClassifyItemAnswer(V{"MORE THAN 80"}), TItemAnswer::MoreThan80);
    EXPECT_EQ(ClassifyItemAnswer(V{"more than 80"}), TItemAnswer::Lines);
    EXPECT_EQ(ClassifyItemAnswer(V{"1^A", "No Data"}), TItemAnswer::Lines);
}

TEST(DisplayLines, ColumnOrderFollowsMoves) {
    TColumnOrder order;
    EXPECT_EQ(order.PositionOf(kIenColumn), kIenColumn);
    // Both arguments are positions on screen, not column numbers. Moving position 20 to the front
    // pushes the rest along by one, so column 0 is then found at position 1.
    order.Move(20, 0);
    EXPECT_EQ(order.PositionOf(kIenColumn), 0);
    EXPECT_EQ(order.ColumnAt(1), 0);
    // A move between positions 3 and 10 leaves position 0 alone.
    order.Move(3, 10);
    EXPECT_EQ(order.PositionOf(kIenColumn), 0);
    order.Move(0, 5);
    EXPECT_EQ(order.PositionOf(kIenColumn), 5);
    order.Move(5, 99);  // out of range: nothing moves
    EXPECT_EQ(order.PositionOf(kIenColumn), 5);
    order.Reset();
    EXPECT_EQ(order.PositionOf(kIenColumn), kIenColumn);
}

TEST(DisplayOutput, FileNameAndTitle) {
    EXPECT_EQ(ExportFileName("/home/u/LogisticsDetailDisplay", "Jul 01, 2018", "Jul 30, 2018"),
              "/home/u/LogisticsDetailDisplay/Jul 01, 2018_Jul 30, 2018.csv");
    // With no folder the name is empty too, rather than a path that starts at the root.
    EXPECT_EQ(ExportFileName("", "Jul 01, 2018", "Jul 30, 2018"), "");
    EXPECT_EQ(DefaultExportFolder("/home/u"), "/home/u/LogisticsDetailDisplay");
    EXPECT_EQ(PrintTitle("ORVANE", "Jul 01, 2018", "Jul 30, 2018", "7/31/18"),
              "LOGISTICS DETAIL DISPLAY    Source: ORVANE      Jul 01, 2018  to  Jul 30, 2018"
              "           Printed: 7/31/18");
}

}  // namespace
}  // namespace kestrine

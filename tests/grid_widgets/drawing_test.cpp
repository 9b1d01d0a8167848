#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <map>
#include <random>

#include "grid/widgets/sort_grid.h"
#include "grid/widgets/text_width.h"
#include "tests/grid_widgets/grid_test_support.h"
#include "tests/grid_widgets/purchase_orders.h"
#include "tests/support/screenshot.h"

namespace kestrine {
namespace {

using testing::Fill;

bool IsInk(QRgb p) {
    return qGray(p) < 110;
}

// Leftmost and rightmost column holding ink inside `area`; -1 when there is none.
std::pair<int, int> InkColumns(const QImage& img, const QRect& area) {
    int first = -1;
    int last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (IsInk(img.pixel(x, y))) {
                if (first < 0) {
                    first = x;
                }
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

class DrawingTest : public ::testing::Test, public testing::TWithApp {
  protected:
    DrawingTest() {
        grid.setFont(QFont("DejaVu Sans", 8));
        grid.SetDefaultRowHeight(17);
        grid.resize(600, 300);
        grid.show();
    }

    QImage Shot() { return grid.viewport()->grab().toImage(); }

    TSortGrid grid;
};

TEST(ShortenHeaderText, EndsInTwoFullStopsAndKeepsThreeCharacters) {
    testing::App();
    QFontMetrics fm(QFont("DejaVu Sans", 8));
    const QString long_ = "Purchase Card Holder";
    for (int room : {1, 10, 25, 40, 60, 90}) {
        QString t = ShortenHeaderText(long_, room, fm);
        ASSERT_TRUE(t.endsWith("..")) << room;
        ASSERT_GE(t.size(), 3) << room;
        EXPECT_TRUE(long_.startsWith(t.chopped(2))) << room;
        // Shortened no more than needed: one more character would not fit.
        if (t.size() > 3) {
            EXPECT_LE(fm.horizontalAdvance(t), room);
        }
        if (t.size() < long_.size()) {
            QString longer = long_.left(t.size() - 1) + "..";
            EXPECT_GT(fm.horizontalAdvance(longer), room) << room << " " << t.toStdString();
        }
    }
    EXPECT_EQ(ShortenHeaderText("Cost", 1000, fm), "Cost");
    EXPECT_EQ(ShortenHeaderText("W", 1, fm), "W");  // one character stays
    EXPECT_EQ(ShortenHeaderText("Wm", 1, fm), "..");
    EXPECT_EQ(ShortenHeaderText("Wmx", 1, fm), "W..");
}

TEST_F(DrawingTest, TheSortedHeaderShowsItsTextFurtherRightAndTheIndicator) {
    Fill(grid, {{"Qty", "Qty"}, {"1", "2"}});
    auto headerInk = [&](int col, int from, int to) {
        QRect cell = grid.CellRect(col, 0);
        return InkColumns(Shot(),
                          QRect(cell.left() + from, cell.top() + 1, to - from, cell.height() - 2));
    };
    QRect c0 = grid.CellRect(0, 0);
    QRect c1 = grid.CellRect(1, 0);
    int sortedText = headerInk(0, 17, c0.width() - 1).first - c0.left();
    int plainText = headerInk(1, 0, c1.width() - 1).first - c1.left();
    EXPECT_EQ(sortedText - plainText, 19);

    // Ascending points down: the long edge of the triangle is at the top.
    auto edgeLength = [&](int y) {
        QImage img = Shot();
        int n = 0;
        for (int x = c0.left() + 3; x <= c0.left() + 16; ++x) {
            QRgb p = img.pixel(x, c0.top() + y);
            n += p != grid.FixedColor().rgb();
        }
        return n;
    };
    // From (L+4, T+m) along the top to the tip at (L+9, B-m), B being the cell's bottom.
    const int m = (c0.height() - 11) / 2;
    const int bottom = c0.height() - m;
    EXPECT_GE(edgeLength(m), 10);
    EXPECT_LE(edgeLength(bottom - 1), 3);
    grid.SortOptions().SetSortDirection(sdDescending);
    EXPECT_LE(edgeLength(m), 3);
    EXPECT_GE(edgeLength(bottom), 10);
    // No indicator when sorting is off, and the text goes back to its place.
    grid.SortOptions().SetCanSort(false);
    EXPECT_EQ(edgeLength(m), 0);
    EXPECT_EQ(headerInk(0, 0, c0.width() - 1).first - c0.left(), plainText);
}

TEST_F(DrawingTest, AlignmentOffsets) {
    Fill(grid, {{"H"}, {"Wide text"}, {""}});
    grid.SetRow(2);  // the measured cell is not highlighted
    grid.SetColWidths(0, 150);
    QRect cell = grid.CellRect(0, 1);
    QFontMetrics fm(grid.font());
    auto ink = [&] { return InkColumns(Shot(), cell); };
    EXPECT_NEAR(ink().first, cell.left() + 2, 1);
    grid.SetAlignmentHorz(taRightJustify);
    int right = cell.left() + cell.width();
    EXPECT_LE(ink().second, right - 3);  // the text's advance ends 2 pixels before the edge
    EXPECT_GE(ink().second, right - 5);
    grid.SetAlignmentHorz(taCenter);
    int center = (ink().first + ink().second) / 2;
    EXPECT_NEAR(center, cell.left() + cell.width() / 2, 2);
}

TEST_F(DrawingTest, CellFormatHookAndBevel) {
    Fill(grid, {{"H", "H"}, {"", ""}});
    grid.SetOnGetCellFormat([](QObject*, int col, int row, TGridDrawState, TFormatOptions& f) {
        if (col == 1 && row == 1) {
            f.Brush = QBrush(QColor(255, 0, 0));
            f.Bevel.Style = cbRaised;
            f.Bevel.UpperLeftColor = QColor(0, 255, 0);
            f.Bevel.LowerRightColor = QColor(0, 0, 255);
        }
    });
    grid.SetRow(1);
    grid.clearFocus();
    QImage img = Shot();
    QRect cell = grid.CellRect(1, 1);
    EXPECT_EQ(img.pixel(cell.center()), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(cell.left(), cell.center().y()), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(cell.center().x(), cell.top()), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(cell.left() + cell.width() - 1, cell.center().y()), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(cell.center().x(), cell.top() + cell.height() - 1), qRgb(0, 0, 255));
    QRect plain = grid.CellRect(0, 1);
    EXPECT_NE(img.pixel(plain.center()), qRgb(255, 0, 0));
}

// Every cell of the selection is reported selected, the current cell too; it is drawn
// highlighted unless it has the focus.
TEST_F(DrawingTest, DrawStateMarksTheSelectionAndTheFocusedCell) {
    Fill(grid, {{"H", "H", "H"}, {"", "", ""}, {"", "", ""}});
    std::map<std::pair<int, int>, TGridDrawState> states;
    grid.SetOnGetCellFormat([&](QObject*, int col, int row, TGridDrawState state, TFormatOptions&) {
        states[{col, row}] = state;
    });
    grid.SetSelection({0, 1, 1, 2});  // the current cell is (1, 2)
    const QRgb highlight = grid.palette().color(QPalette::Highlight).rgb();
    const QRect current = grid.CellRect(1, 2);
    struct Expected {
        int col;
        int row;
        TGridDrawState state;
    };

    grid.clearFocus();
    QImage img = Shot();
    for (const Expected& e : std::vector<Expected>{
             {0, 1, gdSelected}, {1, 2, gdSelected}, {2, 2, 0}, {1, 0, gdFixed}}) {
        EXPECT_EQ(states[std::make_pair(e.col, e.row)], e.state)
            << e.col << "," << e.row << " unfocused";
    }
    EXPECT_EQ(img.pixel(current.center()), highlight);

    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    ASSERT_TRUE(grid.hasFocus());
    states.clear();
    img = Shot();
    EXPECT_EQ(states[std::make_pair(1, 2)], TGridDrawState{gdSelected | gdFocused});
    EXPECT_EQ(states[std::make_pair(0, 2)], TGridDrawState{gdSelected});
    EXPECT_NE(img.pixel(current.center()), highlight);
    EXPECT_EQ(img.pixel(grid.CellRect(0, 2).center()), highlight);
}

TEST_F(DrawingTest, OnlyCellsInViewArePainted) {
    grid.SetColCount(21);
    grid.SetRowCount(100000);
    grid.SetCells(0, 50000, "row 50000");
    int painted = 0;
    int maxRow = 0;
    grid.SetOnDrawCell([&](QObject*, int, int row, const QRect&, TGridDrawState) {
        ++painted;
        maxRow = std::max(maxRow, row);
    });
    Shot();
    int perScreen = (grid.VisibleRowCount() + 2) * (grid.VisibleColCount() + 2);
    EXPECT_GT(painted, 0);
    EXPECT_LE(painted, perScreen);
    painted = 0;
    grid.SetTopRow(50000);
    Shot();
    EXPECT_LE(painted, perScreen);
    EXPECT_GE(maxRow, 50000);
    EXPECT_LT(maxRow, 50000 + grid.VisibleRowCount() + 2);
}

// In a window of another colour, the room below the last row and right of the last column
// shows the grid's own colour.
TEST(GridGround, BeyondTheCellsIsTheGridsColour) {
    testing::TWithApp app;
    QWidget window;
    QPalette aqua = window.palette();
    aqua.setColor(QPalette::Window, QColor(0, 255, 255));
    window.setPalette(aqua);
    TSortGrid grid(&window);
    grid.SetColCount(2);
    grid.SetRowCount(3);
    grid.resize(600, 300);
    window.show();
    const QImage img = grid.viewport()->grab().toImage();
    const QColor own = grid.Color();
    EXPECT_EQ(img.pixelColor(img.width() - 5, 30), own);   // right of the last column
    EXPECT_EQ(img.pixelColor(10, img.height() - 5), own);  // below the last row
}

TEST_F(DrawingTest, AutoSizeCol) {
    Fill(grid, {{"Name", "", "Hidden", "Sorted"}, {"a much longer text", "", "abc", "x"}});
    QFontMetrics fm(grid.font());
    grid.SortOptions().SetSortCol(3);
    grid.AutoSizeCol(0, false);
    EXPECT_EQ(grid.ColWidths(0),
              fm.horizontalAdvance("a much longer text") + fm.horizontalAdvance("X"));
    grid.AutoSizeCol(1, false);
    EXPECT_EQ(grid.ColWidths(1), fm.horizontalAdvance("xx"));
    grid.SetColWidths(2, -1);
    grid.AutoSizeCol(2, false);
    EXPECT_EQ(grid.ColWidths(2), -1);
    grid.AutoSizeCol(2, true);
    EXPECT_EQ(grid.ColWidths(2), fm.horizontalAdvance("Hidden") + fm.horizontalAdvance("X"));
    // The sorted column makes room for the indicator: 12 on the header, 11 on the width.
    grid.AutoSizeCol(3, false);
    EXPECT_EQ(grid.ColWidths(3),
              fm.horizontalAdvance("Sorted") + 12 + 11 + fm.horizontalAdvance("X"));
}

// Loaded values widen a column that is too narrow for them, by the grid's own text width in the
// grid's font; a wide enough, a hidden or an empty column and the headings stay as they are.
TEST_F(DrawingTest, WidenColumnsToDataFitsTheValuesAndNeverNarrows) {
    Fill(grid, {{"Cost", "Vendor", "Hidden", "Empty", "A much longer heading"},
                {"157688.00", "Acme", "123456789012", "", "1"},
                {"200427.75", "Zeta Supply", "1", "", "2"}});
    for (int c = 0; c < 5; ++c) {
        grid.SetColWidths(c, 20);
    }
    grid.SetColWidths(1, 300);
    grid.SetColWidths(2, -1);
    grid.WidenColumnsToData();
    TTextWidths widths(grid.font());
    const int room = widths.Width("X");
    EXPECT_EQ(grid.ColWidths(0),
              std::max(widths.Width("157688.00"), widths.Width("200427.75")) + room);
    EXPECT_EQ(grid.ColWidths(1), 300);
    EXPECT_EQ(grid.ColWidths(2), -1);
    EXPECT_EQ(grid.ColWidths(3), 20);
    EXPECT_EQ(grid.ColWidths(4), 20);
    grid.SetCells(0, 1, "1");
    grid.SetCells(0, 2, "2");
    grid.WidenColumnsToData();
    EXPECT_EQ(grid.ColWidths(0),
              std::max(widths.Width("157688.00"), widths.Width("200427.75")) + room);
}

// Each column measured in the font its format gives, however many fonts the columns use.
TEST_F(DrawingTest, AutoSizeColumnsMeasuresEachColumnInItsOwnFont) {
    const int cols = 24;
    std::vector<std::string> header(cols, "H");
    std::vector<std::string> data(cols, "measured text");
    Fill(grid, {header, data});
    grid.SortOptions().SetCanSort(false);
    grid.SortOptions().SetSortCol(-1);
    auto fontOf = [](int col) { return QFont("DejaVu Sans", 6 + col); };
    grid.SetOnGetCellFormat(
        [&](QObject*, int col, int, TGridDrawState, TFormatOptions& f) { f.Font = fontOf(col); });
    grid.AutoSizeColumns(false);
    for (int c = 0; c < cols; ++c) {
        QFontMetrics fm(fontOf(c));
        EXPECT_EQ(grid.ColWidths(c),
                  fm.horizontalAdvance("measured text") + fm.horizontalAdvance("X"))
            << "column " << c;
    }
}

// Only the widest texts by estimate are shaped; the result must still be the widest width.
TEST(TextWidths, MaxWidthOfManyTextsIsTheWidestExactWidth) {
    testing::App();
    std::mt19937 rng(3);
    // ASCII, Latin-1 (é, Æ) and beyond it (Œ, €), each a letter of its own.
    const std::vector<std::string> alphabet = {
        "A", "V", "W", "T", "Y", "L",        "f",        "i",        "j",
        "r", "t", ".", ",", "-", "/",        " ",        "0",        "1",
        "7", "a", "e", "g", "h", "\xC3\xA9", "\xC3\x86", "\xC5\x92", "\xE2\x82\xAC"};
    for (const char* family : {"DejaVu Sans", "DejaVu Serif"}) {
        QFont font(family, 8);
        TTextWidths widths(font);
        QFontMetrics fm(font);
        std::vector<std::string> texts;
        for (int i = 0; i < 3000; ++i) {
            std::string t;
            int len = 1 + static_cast<int>(rng() % 14);
            for (int k = 0; k < len; ++k) {
                t += alphabet[rng() % alphabet.size()];
            }
            texts.push_back(t);
        }
        int expected = 0;
        for (const auto& t : texts) {
            expected = std::max(expected, fm.horizontalAdvance(QString::fromStdString(t)));
        }
        std::vector<std::string_view> views(texts.begin(), texts.end());
        EXPECT_EQ(widths.MaxWidth(views), expected) << family;
    }
}

// A column holds the same few texts over and over; texts alike at both ends but not in the
// middle are still told apart, however often each comes.
TEST(TextWidths, RepeatedTextsAlikeAtTheEndsStillGiveTheWidest) {
    testing::App();
    QFont font("DejaVu Sans", 8);
    TTextWidths widths(font);
    QFontMetrics fm(font);
    const std::string middles[] = {"iiii", "....", "WWWW", "llll"};  // only W is wide
    // 2, 8, 20 and 48 bytes: within one word, two words, past sixteen bytes, the longest kept.
    const std::pair<std::string, std::string> ends[] = {
        {"", ""},
        {"Ab", "yZ"},
        {"ABCDEFGH", "STUVWXYZ"},
        {"ABCDEFGHIJKLMNOPQRST", "UVWXYZ0123456789abcdef"}};
    for (const auto& [head, tail] : ends) {
        std::vector<std::string> texts;
        // The wide one only once more than the shaped few have come.
        for (int i = 0; i < 400; ++i) {
            const std::string& middle = middles[i < 200 ? i % 2 : i % 4];
            texts.push_back(head + (head.empty() ? middle.substr(0, 2) : middle) + tail);
        }
        int expected = 0;
        for (const auto& t : texts) {
            expected = std::max(expected, fm.horizontalAdvance(QString::fromStdString(t)));
        }
        std::vector<std::string_view> views(texts.begin(), texts.end());
        EXPECT_EQ(widths.MaxWidth(views), expected) << texts[2];
    }
}

// What a person's double click sends: press, release, double click, release.
void DoubleClick(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

TEST_F(DrawingTest, DoubleClickOnAHeaderBorderFitsAColumn) {
    Fill(grid, {{"A", "B", "C"}, {"a rather long text", "another long text", "x"}});
    QFontMetrics fm(grid.font());
    const int fitted0 = fm.horizontalAdvance("a rather long text") + fm.horizontalAdvance("X") + 11;
    const int fitted1 = fm.horizontalAdvance("another long text") + fm.horizontalAdvance("X");
    QRect c1 = grid.CellRect(1, 0);
    int y = c1.center().y();
    // Just left of column 1's left edge: the column to the left is fitted.
    DoubleClick(grid.viewport(), QPoint(c1.left() + 1, y));
    EXPECT_EQ(grid.ColWidths(0), fitted0);
    EXPECT_EQ(grid.ColWidths(1), 64);
    c1 = grid.CellRect(1, 0);
    DoubleClick(grid.viewport(), QPoint(c1.left() + c1.width() - 1, y));
    EXPECT_EQ(grid.ColWidths(1), fitted1);
    // Fitting is no header click: nothing was sorted.
    EXPECT_EQ(grid.SortOptions().SortCol(), 0);
    EXPECT_EQ(grid.SortOptions().SortDirection(), sdAscending);
    // A double click in the middle of a header fits nothing.
    QRect c2 = grid.CellRect(2, 0);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, c2.center());
    EXPECT_EQ(grid.ColWidths(2), 64);
}

TEST_F(DrawingTest, ResizingStretchesTheLastColumnAndScrollBarsAreProportional) {
    grid.SetColCount(3);
    grid.SetRowCount(1000);
    grid.resize(400, 300);
    QTest::qWait(1);
    int w = grid.viewport()->width();
    EXPECT_EQ(grid.ColWidths(2), w - 64 - 64 - 3);
    grid.resize(500, 300);
    EXPECT_EQ(grid.ColWidths(2), grid.viewport()->width() - 64 - 64 - 3);

    QScrollBar* bar = grid.verticalScrollBar();
    grid.SetProportionalScrollBars(true);
    int range = bar->maximum() - bar->minimum();
    ASSERT_GT(range, 0);
    double page = (grid.VisibleRowCount() + 1.0) / grid.RowCount() * (range + 1);
    EXPECT_EQ(bar->pageStep(), std::max(1, static_cast<int>(std::lround(page))));
}

// Writes the screenshots of the docs under `make screenshots`; the images are checked either way.
TEST_F(DrawingTest, Screenshots) {
    TSortGrid po;
    testing::LayOutLikeTheOrderGrid(po);
    auto rows = testing::PurchaseOrders(40);
    Fill(po, rows);
    po.SetFixedColor(po.palette().color(QPalette::Button));  // shows both edges of the indicator
    po.SortOptions().SetSortStyle(ssDateTime);
    po.show();
    po.SortOptions().SetSortDirection(sdAscending);
    po.SortColumn(1);
    po.SetRow(3);
    QImage ascending = po.grab().toImage();
    po.SortOptions().SetSortDirection(sdDescending);
    po.SortColumn(1);
    QImage descending = po.grab().toImage();
    EXPECT_NE(ascending, descending);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Landscape);
    po.SetPrinter(&printer);
    po.PrintOptions().SetPageTitle("LOGISTICS DETAIL DISPLAY    Source: BROKERSERVER");
    po.PrintOptions().SetPreviewPage(1);
    QImage preview;
    po.PrintPreview(preview);
    ASSERT_FALSE(preview.isNull());

    EXPECT_TRUE(test::SaveScreenshot(ascending, QStringLiteral("grid_sorted_ascending")));
    EXPECT_TRUE(test::SaveScreenshot(descending, QStringLiteral("grid_sorted_descending")));
    EXPECT_TRUE(test::SaveScreenshot(preview, QStringLiteral("grid_preview")));
}

}  // namespace
}  // namespace kestrine

/*
 * Drives a shown sort grid as a user or a program would, by header clicks, direct sorts, row edits
 * and size changes, and then reads back its cells and state. Tests fill the grid, set sort
 * options, trigger the action and compare a whole column with the expected order. Event handlers
 * record what the grid reports on the way, such as the column sorted or its state at that moment.
 * Steps inside a test often build on the rows and the direction left by the step before, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QTest>

#include "grid/widgets/sort_grid.h"
#include "tests/grid_widgets/grid_test_support.h"

namespace kestrine {
namespace {

using testing::Column;
using testing::Fill;

// Bases are constructed before members, so whatever TWithApp sets up is in place before the grid,
// a widget, is created. GoogleTest makes a new fixture for each test, so no sort option carries
// over from one test to the next.
class SortGridTest : public ::testing::Test, public testing::TWithApp {
  protected:
    SortGridTest() {
        grid.SetDefaultRowHeight(17);
        grid.resize(500, 300);
        grid.show();
    }

    // Clicks the middle of the heading in row 0, well away from the column borders, where a click
    // does not sort.
    void Click(int col, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(grid.viewport(), button, {}, grid.CellRect(col, 0).center());
    }

    TSortGrid grid;
};

TEST_F(SortGridTest, ANewGridStartsAtTheFirstDataCellWithHeaderClicksOn) {
    TSortGrid fresh;
    EXPECT_EQ(fresh.FixedCols(), 0);
    EXPECT_EQ(fresh.FixedRows(), 1);
    EXPECT_EQ(fresh.Col(), 0);
    EXPECT_EQ(fresh.Row(), 1);
    EXPECT_TRUE(fresh.Options() & goFixedRowClick);
}

// One click and the state expected after it. The steps run on one grid, so each starts from the
// column, direction and rows the previous one left.
struct ClickStep {
    int col;
    Qt::MouseButton button;
    TSortDirection direction;
    std::vector<std::string> names;  // column 0 afterwards
};

// A left click on the sorted column flips its direction, and one on another column starts
// ascending there. The last step shows that a column's earlier direction is not remembered: column
// 0 was last descending, yet it comes back ascending.
TEST_F(SortGridTest, HeaderClicksToggleTheDirectionOfTheSortedColumn) {
    Fill(grid, {{"Name", "Qty"}, {"b", "2"}, {"c", "1"}, {"a", "3"}});
    const std::vector<ClickStep> steps{
        {0, Qt::LeftButton, sdDescending, {"c", "b", "a"}},  // SortCol 0 was ascending
        {0, Qt::LeftButton, sdAscending, {"a", "b", "c"}},
        {0, Qt::RightButton, sdDescending, {"c", "b", "a"}},
        {0, Qt::RightButton, sdDescending, {"c", "b", "a"}},  // right is always descending
        {1, Qt::LeftButton, sdAscending, {"c", "b", "a"}},    // another column: ascending
        {1, Qt::LeftButton, sdDescending, {"a", "b", "c"}},
        {0, Qt::LeftButton, sdAscending, {"a", "b", "c"}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        Click(steps[i].col, steps[i].button);
        EXPECT_EQ(grid.SortOptions().SortCol(), steps[i].col) << "step " << i;
        EXPECT_EQ(grid.SortOptions().SortDirection(), steps[i].direction) << "step " << i;
        EXPECT_EQ(Column(grid, 0), steps[i].names) << "step " << i;
    }
}

// SortCol starts at 0, so these clicks aim at column 1: any sort they caused would show as a
// change to 1.
TEST_F(SortGridTest, ClicksOnABorderOrAcrossColumnsDoNotSort) {
    Fill(grid, {{"Name", "Qty"}, {"b", "2"}, {"a", "1"}});
    QRect cell = grid.CellRect(1, 0);
    int midY = cell.center().y();
    // Both points are exactly 5 pixels in from an edge, which still counts as the border zone.
    for (int x : {cell.left() + 5, cell.left() + cell.width() - 5}) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(x, midY));
        EXPECT_EQ(grid.SortOptions().SortCol(), 0) << "x " << x;
    }
    // Just inside the 5-pixel border zone does sort.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 6, midY));
    EXPECT_EQ(grid.SortOptions().SortCol(), 1);

    // Press on column 0, release on column 1. Column 1 is sorted ascending by now, so a sort of
    // column 0 would change SortCol, and another of column 1 would flip the direction; the two
    // checks below rule out both.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(0, 0).center());
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 0).center());
    EXPECT_EQ(grid.SortOptions().SortCol(), 1);
    EXPECT_EQ(grid.SortOptions().SortDirection(), sdAscending);
    // A click on a data cell sorts nothing.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 1).center());
    EXPECT_EQ(grid.SortOptions().SortDirection(), sdAscending);
}

// The click still flips the direction from ascending to descending, but the rows stay as filled:
// "b" before "a" is also what descending order gives, so the direction is checked by itself.
TEST_F(SortGridTest, DirectionChangesEvenWhenSortingIsOff) {
    Fill(grid, {{"Name"}, {"b"}, {"a"}});
    grid.SortOptions().SetCanSort(false);
    Click(0);
    EXPECT_EQ(grid.SortOptions().SortDirection(), sdDescending);
    EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"b", "a"}));
}

// The vendors are not numbers, so under ssNumeric they compare as text without regard to case,
// while the quantities compare as numbers. The four "acme" rows come out by quantity 1, 1, 2, 3,
// and p3 stays ahead of p5 because rows level on both keys keep their order.
TEST_F(SortGridTest, SecondaryColumnsOrderTiesInTheSameDirection) {
    Fill(grid, {{"Vendor", "Qty", "PO"},
                {"acme", "2", "p1"},
                {"zeta", "1", "p2"},
                {"Acme", "1", "p3"},
                {"acme", "3", "p4"},
                {"ACME", "1", "p5"}});
    grid.SortOptions().SetSecondaryIndex("1");
    grid.SortOptions().SetSortStyle(ssNumeric);
    grid.SortColumn(0);
    EXPECT_EQ(Column(grid, 2), (std::vector<std::string>{"p3", "p5", "p1", "p4", "p2"}));
    // Descending turns the secondary key round as well, giving quantities 3, 2, 1, 1. The level
    // rows p3 and p5 are not swapped, which simply reversing the ascending result would do.
    grid.SortOptions().SetSortDirection(sdDescending);
    grid.SortOptions().SetSecondaryIndex("0, 1");  // the key column itself is dropped
    grid.SortColumn(0);
    EXPECT_EQ(Column(grid, 2), (std::vector<std::string>{"p2", "p4", "p1", "p3", "p5"}));
}

// The row that becomes current is the selected one that stands highest after the sort, not the one
// that stood highest before it: "c" led the selection, but "a" ends up at the top.
TEST_F(SortGridTest, KeepSelectionFollowsTheTopMostSelectedRow) {
    Fill(grid,
         {{"Key", "Id"}, {"e", "6"}, {"d", "5"}, {"c", "4"}, {"b", "3"}, {"a", "2"}, {"f", "1"}});
    grid.SortOptions().SetKeepSelection(true);
    // The secondary pass reorders the rows before the key pass, so the selected rows must be
    // followed by what they hold, not by where they stood in between.
    grid.SortOptions().SetSecondaryIndex("1");
    // The pass over the Id column alone gives f, a, b, c, d, e, so rows 3 to 5 then hold b, c and
    // d. Following positions from there would end on "b" in row 2; following the data ends on "a"
    // in row 1.
    grid.SetSelection({0, 3, 1, 5});  // c, b and a
    grid.SortColumn(0);
    EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(grid.Row(), 1);
    grid.SetSelection({0, 6, 1, 6});  // f
    grid.SortOptions().SetSortDirection(sdDescending);
    grid.SortColumn(0);
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.Cells(0, grid.Row()), "f");
    // Without KeepSelection the current row stays where it was.
    grid.SortOptions().SetKeepSelection(false);
    // Row 4 holds "c" before this sort and "d" after it, so the current row keeps its number and
    // not its data.
    grid.SetSelection({0, 4, 1, 4});
    grid.SortOptions().SetSortDirection(sdAscending);
    grid.SortColumn(0);
    EXPECT_EQ(grid.Row(), 4);
}

// When the selected data ends in row 1, which is fixed here, the selection falls back to row 2. In
// the first case "a" sorts into row 1 and the current row becomes row 2, holding "b".
TEST_F(SortGridTest, KeepSelectionWithTwoFixedRowsNeverSelectsAFixedRow) {
    // Row 1 is fixed but takes part in the sort, as every row from 1 does.
    struct Case {
        std::vector<std::string> Keys;  // rows 1 on
        const char* Selected;
        TSortDirection Direction;
        std::vector<std::string> Order;
        const char* Current;  // what the current row holds after the sort
    } cases[] = {
        // The selected data sorts into fixed row 1: the first data row takes the selection.
        {{"m", "c", "a", "b"}, "a", sdAscending, {"a", "b", "c", "m"}, "b"},
        {{"a", "m", "c", "b"}, "m", sdDescending, {"m", "c", "b", "a"}, "c"},
        // Into a data row: the selection stays on its data.
        {{"m", "c", "a", "b"}, "c", sdAscending, {"a", "b", "c", "m"}, "c"},
        {{"a", "m", "c", "b"}, "b", sdDescending, {"m", "c", "b", "a"}, "b"},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> rows{{"Key"}};
        for (const std::string& key : c.Keys) {
            rows.push_back({key});
        }
        Fill(grid, rows);
        grid.SetFixedRows(2);
        grid.SortOptions().SetKeepSelection(true);
        grid.SortOptions().SetSortDirection(c.Direction);
        // The position in Keys counts from 0 and the keys start at row 1 below the heading, so 1
        // is added: "a" in {"m", "c", "a", "b"} is at position 2 and thus in row 3.
        const int row = 1 + static_cast<int>(std::find(c.Keys.begin(), c.Keys.end(), c.Selected) -
                                             c.Keys.begin());
        grid.SetSelection({0, row, 0, row});
        EXPECT_NO_THROW(grid.SortColumn(0)) << c.Selected;
        EXPECT_EQ(Column(grid, 0), c.Order) << c.Selected;
        EXPECT_GE(grid.Row(), 2) << c.Selected;
        EXPECT_EQ(grid.Cells(0, grid.Row()), c.Current) << c.Selected;
    }
}

// Both ways of loading must give the same rows. Writing starts at row 2, below the heading and the
// "kept" row, and the grid grows from two rows to five to hold the three new ones.
TEST_F(SortGridTest, RowsFromPiecesAddRowsAsNeededAndSortLikeOthers) {
    // From line views, and from the reply's whole text taken over.
    for (bool fromText : {false, true}) {
        Fill(grid, {{"Name", "Id"}, {"kept", "0"}});
        const std::vector<std::string_view> lines{"3^carol", "1^alice", "2^bob"};
        // Pieces are counted from 1 between the "^" signs. Column 0 takes piece 2 and column 1
        // takes piece 1, so "3^carol" puts "carol" under Name and "3" under Id.
        const std::vector<int> pieceOfColumn{2, 1};
        if (fromText) {
            // The result is the number of lines written. The line break at the end of the text
            // does not add an empty fourth row.
            EXPECT_EQ(grid.SetRowsFromText(2, "3^carol\r\n1^alice\r\n2^bob\r\n", pieceOfColumn), 3);
        } else {
            grid.SetRowsFromPieces(2, lines, pieceOfColumn);
        }
        EXPECT_EQ(grid.RowCount(), 5);
        EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"kept", "carol", "alice", "bob"}));
        grid.SortColumn(1);
        EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"kept", "alice", "bob", "carol"}));
        EXPECT_THROW(grid.SetRowsFromPieces(-1, lines, pieceOfColumn), EInvalidGridOperation);
        EXPECT_THROW(grid.SetRowsFromText(-1, "x", pieceOfColumn), EInvalidGridOperation);
    }
}

// The begin handler gets the column by reference, and what it writes there decides which column is
// sorted and what the end handler is told. SortCol still reports the column that was asked for.
TEST_F(SortGridTest, BeginSortMayChangeTheColumnSorted) {
    Fill(grid, {{"A", "B"}, {"2", "x"}, {"1", "y"}});
    int ended = -1;
    grid.SetOnBeginSort([](QObject*, int& col) { col = 1; });
    grid.SetOnEndSort([&](QObject*, int& col) { ended = col; });
    grid.SortOptions().SetSortDirection(sdDescending);
    grid.SortColumn(0);
    EXPECT_EQ(grid.SortOptions().SortCol(), 0);
    EXPECT_EQ(ended, 1);
    // Descending by column A would leave "x" first, as its row holds "2"; "y" first shows that
    // column B was used.
    EXPECT_EQ(Column(grid, 1), (std::vector<std::string>{"y", "x"}));
}

// The style is checked directly, because plain text order would put these two times the same way
// round.
TEST_F(SortGridTest, AutomaticStyleIsSettledAndKept) {
    Fill(grid, {{"When", "Qty"}, {"1:05 PM", "10"}, {"12:30", "9"}});
    grid.SortOptions().SetSortStyle(ssAutomatic);
    grid.SortColumn(0);
    EXPECT_EQ(grid.SortOptions().SortStyle(), ssDateTime);
    EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"12:30", "1:05 PM"}));
    // The settled style stays for the next sort: "10" and "9" read as date-times do not,
    // so they compare as text.
    grid.SortColumn(1);
    EXPECT_EQ(Column(grid, 1), (std::vector<std::string>{"10", "9"}));

    std::vector<int> asked;
    // The handler is asked once per key column and its answer replaces the settled style, so "9"
    // now comes before "10". The secondary column is sorted first and the main key last, so the
    // main key decides and the earlier pass settles its ties.
    grid.SetOnGetSortStyle([&](QObject*, int col, TSortStyle& style) {
        asked.push_back(col);
        style = ssNumeric;
    });
    grid.SortOptions().SetSecondaryIndex("0");
    grid.SortColumn(1);
    EXPECT_EQ(asked, (std::vector<int>{0, 1}));  // keys from the last to the first
    EXPECT_EQ(Column(grid, 1), (std::vector<std::string>{"9", "10"}));
}

// The result of the comparison is read by its sign, here the difference of the lengths. The
// function is dropped once the sort has run, so a caller that wants it again has to set it again.
TEST_F(SortGridTest, CustomComparisonLastsForOneSort) {
    Fill(grid, {{"A"}, {"ccc"}, {"a"}, {"bb"}});
    grid.SortOptions().SetSortStyle(ssCustom);
    grid.SortOptions().SetSortCustom([](std::string_view a, std::string_view b) {
        return static_cast<int>(a.size()) - static_cast<int>(b.size());
    });
    grid.SortColumn(0);
    EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"a", "bb", "ccc"}));
    EXPECT_FALSE(grid.SortOptions().SortCustom());
}

// The cases cover secondary entries that are not whole numbers, a secondary column past the last
// one, and a main column that is too high or negative. After a failed sort the grid must be usable
// again: enabled, in its normal state and with its options as they were.
TEST_F(SortGridTest, BadKeysEndTheSortAndLeaveTheRows) {
    Fill(grid, {{"A", "B"}, {"b", "1"}, {"a", "2"}});
    // Switched on so that the last check in the loop can tell whether a failed sort puts the flag
    // back.
    grid.SortOptions().SetUpdateOnSizeChange(true);
    struct Case {
        std::string secondary;
        int col;
        bool convert;  // EConvertError, else EListError
    };
    for (const Case& c : std::vector<Case>{{"x", 0, true},
                                           {"1,2.5", 0, true},
                                           {"5", 0, false},
                                           {"1", 7, false},
                                           {"", -1, false}}) {
        grid.SortOptions().SetSecondaryIndex(c.secondary);
        if (c.convert) {
            // The one conversion error of the program: a caller catching the broker's general
            // errors sees the grid's too.
            EXPECT_THROW(grid.SortColumn(c.col), EConvertError) << c.secondary;
            EXPECT_THROW(grid.SortColumn(c.col), EGeneralError) << c.secondary;
        } else {
            EXPECT_THROW(grid.SortColumn(c.col), EListError) << c.secondary;
        }
        EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"b", "a"}));
        EXPECT_EQ(grid.ExtGridState(), gsNormal);
        EXPECT_FALSE(grid.Sorting());
        EXPECT_TRUE(grid.isEnabled());
        EXPECT_TRUE(grid.SortOptions().UpdateOnSizeChange());
    }
}

// Sorting is already false when the end handler runs, while the state is still gsLoading; it
// returns to gsNormal afterwards. With CanSort off neither handler is called, so the count of
// recorded states stays at 2.
TEST_F(SortGridTest, StatesDuringASort) {
    Fill(grid, {{"A"}, {"b"}, {"a"}});
    std::vector<std::pair<TExtGridState, bool>> seen;
    grid.SetOnBeginSort(
        [&](QObject*, int&) { seen.emplace_back(grid.ExtGridState(), grid.Sorting()); });
    grid.SetOnEndSort(
        [&](QObject*, int&) { seen.emplace_back(grid.ExtGridState(), grid.Sorting()); });
    grid.SortColumn(0);
    EXPECT_EQ(seen,
              (std::vector<std::pair<TExtGridState, bool>>{{gsLoading, true}, {gsLoading, false}}));
    EXPECT_EQ(grid.ExtGridState(), gsNormal);
    grid.SortOptions().SetCanSort(false);
    grid.SortColumn(0);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(grid.ExtGridState(), gsNormal);
}

TEST_F(SortGridTest, UpdateBracketSuspendsAndRestores) {
    std::vector<std::string> events;
    grid.SetOnBeginUpdate([&](QObject*) { events.push_back("begin"); });
    // The text recorded depends on the moment of the call: "end" shows that Loading was already
    // false when the handler ran.
    grid.SetOnEndUpdate(
        [&](QObject*) { events.push_back(grid.Loading() ? "end loading" : "end"); });
    grid.SortOptions().SetUpdateOnSizeChange(true);
    grid.BeginUpdate();
    EXPECT_TRUE(grid.Loading());
    EXPECT_FALSE(grid.isEnabled());
    EXPECT_FALSE(grid.updatesEnabled());
    EXPECT_FALSE(grid.SortOptions().UpdateOnSizeChange());
    // Stops the test when there is no override cursor, as the next line reads through the pointer.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    grid.EndUpdate();
    EXPECT_FALSE(grid.Loading());
    EXPECT_TRUE(grid.isEnabled());
    EXPECT_TRUE(grid.updatesEnabled());
    EXPECT_TRUE(grid.SortOptions().UpdateOnSizeChange());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "end"}));
}

// The inner bracket opens when the flag is already off, so the value to bring back is the one from
// before the outer bracket.
TEST_F(SortGridTest, UpdateOnSizeChangeResortsAndSurvivesNestedBrackets) {
    Fill(grid, {{"A"}, {"c"}, {"a"}});
    grid.SortOptions().SetUpdateOnSizeChange(true);
    // AddRowsByStrings opens a bracket and AutoSizeColumns another inside it.
    grid.AddRowsByStrings({"b", "d"});
    EXPECT_TRUE(grid.SortOptions().UpdateOnSizeChange());
    grid.SetRowCount(grid.RowCount() + 1);  // outside a bracket: re-sorted, the new empty row first
    EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"", "b", "c", "d"}));
}

// The list replaces both the rows and the shape of the grid: seven rows shrink to two, and a line
// of seven items gives seven columns. A quoted comma stays part of its cell. An empty list leaves
// a single row and no fixed row.
TEST_F(SortGridTest, AssignRowsByStringsReplacesTheGrid) {
    grid.SetRowCount(7);
    grid.AssignRowsByStrings({"Name,Qty", "Bolt,3"});
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.Cells(0, 0), "Name");
    EXPECT_EQ(grid.Cells(1, 0), "Qty");
    EXPECT_EQ(grid.Cells(0, 1), "Bolt");
    EXPECT_EQ(grid.Cells(1, 1), "3");
    grid.AssignRowsByStrings({"a,b,c,d,e,f,g", "\"x, y\",z"});
    EXPECT_EQ(grid.ColCount(), 7);
    EXPECT_EQ(grid.Cells(0, 1), "x, y");
    grid.AssignRowsByStrings({});
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.FixedRows(), 0);
}

TEST_F(SortGridTest, AddRowsByStringsAppendsAfterTheLastRow) {
    // The data row "a,1" is the last row, so "b,2" is written over it and "c,3" goes below. That
    // leaves the heading and two rows.
    grid.AssignRowsByStrings({"H1,H2", "a,1"});
    grid.AddRowsByStrings({"b,2", "c,3"});
    // The last row is where writing starts.
    EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(grid.RowCount(), 3);
}

// Deleting the one data row empties it and keeps it, so the heading still has a row below it. The
// handler is called in that case too, with the number of the row.
TEST_F(SortGridTest, DeleteRow) {
    std::vector<int> deleted;
    grid.SetOnRowDelete([&](QObject*, int row) { deleted.push_back(row); });
    Fill(grid, {{"A", "B"}, {"x", "y"}});
    grid.DeleteRow(1);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{""}));
    EXPECT_EQ(Column(grid, 1), (std::vector<std::string>{""}));
    Fill(grid, {{"A"}, {"1"}, {"2"}, {"3"}});
    grid.DeleteRow(2);
    EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
}

// The headings survive, and the current row moves from 3 to 1 because its old row is gone.
TEST_F(SortGridTest, ClearLeavesOneEmptyDataRow) {
    Fill(grid, {{"A", "B"}, {"1", "x"}, {"2", "y"}, {"3", "z"}});
    grid.SetRow(3);
    grid.Clear();
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.Cells(0, 0), "A");
    EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{""}));
}

// The sort column is followed by identity, not by index. Moving it takes it along (2 to 4); a
// column passing over it from the right pushes it up by one (2 to 3), and one from the left pulls
// it down (2 to 1). Moves entirely on one side leave it alone.
TEST_F(SortGridTest, ColumnMovesCarryTheSortColumn) {
    struct Case {
        int from;
        int to;
        int sortCol;
        int expected;
    };
    for (const Case& c :
         std::vector<Case>{{2, 4, 2, 4}, {4, 1, 2, 3}, {1, 4, 2, 1}, {0, 1, 3, 3}, {3, 4, 1, 1}}) {
        grid.SetColCount(6);
        grid.SortOptions().SetSortCol(c.sortCol);
        grid.MoveColumn(c.from, c.to);
        EXPECT_EQ(grid.SortOptions().SortCol(), c.expected)
            << c.from << "->" << c.to << " sort " << c.sortCol;
    }
}

TEST_F(SortGridTest, SizeChangesMoveToTheFirstDataCellOutsideABracket) {
    Fill(grid, {{"A", "B"}, {"1", "x"}, {"2", "y"}, {"3", "z"}});
    grid.SetSelection({1, 3, 1, 3});
    std::vector<std::pair<int, int>> sizes;
    grid.SetOnSizeChanged([&](QObject*, int cols, int rows) { sizes.emplace_back(cols, rows); });
    grid.SetRowCount(5);
    EXPECT_EQ(grid.Col(), 0);
    EXPECT_EQ(grid.Row(), 1);
    // The handler is given the counts from before the change: two columns and four rows, although
    // the grid now has five.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{2, 4}}));
    // A refused cell leaves the current cell alone.
    grid.SetSelection({1, 3, 1, 3});
    // Installed after SetSelection, so that the selection of row 3 is in place before cells start
    // to be refused.
    grid.SetOnSelectCell([](QObject*, int, int, bool& can) { can = false; });
    grid.SetColCount(3);
    EXPECT_EQ(grid.Row(), 3);
}

// Column 9 of 3 becomes the last one, 2, and row 0 becomes 1, since the heading cannot be current.
TEST_F(SortGridTest, MoveToClampsAndFocusColRowScrolls) {
    grid.SetColCount(3);
    grid.SetRowCount(200);
    grid.MoveTo(9, 0, false);
    EXPECT_EQ(grid.Col(), 2);
    EXPECT_EQ(grid.Row(), 1);
    grid.MoveTo(0, 500, true);
    EXPECT_EQ(grid.Row(), 199);
    int visible = grid.VisibleRowCount();
    // The last row ends up at the bottom of the view: with 16 visible rows the view would start at
    // 184 and end at 199.
    EXPECT_EQ(grid.TopRow(), 200 - visible);
    grid.FocusColRow(0, 50);
    EXPECT_EQ(grid.TopRow(), 49);  // one row above the cell stays in view
    grid.FocusColRow(0, 1);
    // Row 1 cannot have a row above it in view, because row 0 is the fixed heading; the top
    // therefore stops at 1.
    EXPECT_EQ(grid.TopRow(), 1);
}

}  // namespace
}  // namespace kestrine

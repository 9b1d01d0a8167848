// Copying a grid's selection: the text and HTML forms a spreadsheet pastes, the keys, and the
// context menu over the data rows only.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include "grid/widgets/grid_copy.h"
#include "grid/widgets/sort_grid.h"
#include "tests/grid_widgets/grid_test_support.h"

namespace kestrine {
namespace {

using testing::Fill;

// Drives a real grid with a TGridCopy attached to it and checks what a copy yields. The first test
// calls CopiedCells directly, the second sends clicks and keys and reads the clipboard, and the
// third emits the grid's context menu signal and lists what pops up. Each test starts from a newly
// filled grid whose row 0 is the heading, so the data rows are 1 to 3.
class GridCopyTest : public ::testing::Test, public testing::TWithApp {
  protected:
    GridCopyTest() {
        // The cells hold what each form has to protect: a tab and quotes for the text, angle
        // brackets and an ampersand for the HTML, and an empty last cell.
        Fill(grid, {{"Name", "Cost", "Note"},
                    {"Acme", "10.00", "a\tb"},
                    {"Müller <GmbH>", "2.50", "say \"hi\""},
                    {"Zeta & Co", "7", ""}});
        grid.SetOptions(grid.Options() | goRangeSelect | goRowSelect);
        grid.resize(500, 300);
        grid.show();
        // Shortcuts reach the grid of the active window.
        grid.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&grid));
        grid.setFocus();
        // The clipboard belongs to the application and outlives the fixture, so an earlier test's
        // copy could otherwise pass for this one's.
        QApplication::clipboard()->clear();
    }
    void SelectRows(int top, int bottom) { grid.SetSelection({0, top, 2, bottom}); }
    QPoint RowPoint(int row) const { return grid.CellRect(0, row).center(); }
    // The actions of the context menu opened at a point, or none when none opens.
    QStringList MenuAt(const QPoint& at) {
        QStringList seen;
        // Queued before the signal because a menu run modally holds up the emit until it is
        // closed; the timer then fires inside the menu's own event loop. If no menu opens,
        // processEvents below runs it, while the captured list still exists.
        QTimer::singleShot(0, [&seen] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions()) {
                    seen << a->text();
                }
                menu->close();
            }
        });
        emit grid.customContextMenuRequested(at);
        QApplication::processEvents();
        return seen;
    }

    TSortGrid grid;
    // Declared after the grid it refers to, so it is built later and destroyed first.
    TGridCopy copy{grid};
};

TEST_F(GridCopyTest, TheSelectionAsTabSeparatedTextAndAnEscapedTable) {
    SelectRows(2, 3);
    const TCopiedCells cells = CopiedCells(grid, false);
    // Only the cell with quotes is wrapped, its inner quotes doubled; the empty last cell still
    // leaves its tab before the newline.
    EXPECT_EQ(cells.Text,
              QStringLiteral("Müller <GmbH>\t2.50\t\"say \"\"hi\"\"\"\nZeta & Co\t7\t\n"));
    EXPECT_TRUE(cells.Html.contains(QStringLiteral(
        "<tr><td>Müller &lt;GmbH&gt;</td><td>2.50</td><td>say &quot;hi&quot;</td></tr>"
        "<tr><td>Zeta &amp; Co</td><td>7</td><td></td></tr></table>")))
        << cells.Html.toStdString();
    EXPECT_FALSE(cells.Html.contains(QStringLiteral("<th>")));

    SelectRows(1, 1);
    const TCopiedCells headed = CopiedCells(grid, true);
    EXPECT_EQ(headed.Text, QStringLiteral("Name\tCost\tNote\nAcme\t10.00\t\"a\tb\"\n"));
    EXPECT_TRUE(headed.Html.contains(
        QStringLiteral("<tr><th>Name</th><th>Cost</th><th>Note</th></tr><tr><td>Acme</td>")));
}

TEST_F(GridCopyTest, CtrlInsertAndCtrlShiftInsertPutBothFormsOnTheClipboard) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, RowPoint(1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(2));
    QTest::keyClick(&grid, Qt::Key_Insert, Qt::ControlModifier);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(),
              QStringLiteral("Acme\t10.00\t\"a\tb\"\nMüller <GmbH>\t2.50\t\"say \"\"hi\"\"\"\n"));
    EXPECT_TRUE(data->hasHtml());
    EXPECT_TRUE(data->html().contains(QStringLiteral("<td>Müller &lt;GmbH&gt;</td>")));

    // The new copy replaces the clipboard's contents, so the checks below fetch them again instead
    // of using the earlier pointer.
    QTest::keyClick(&grid, Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("Name\tCost\tNote\n")));
    EXPECT_TRUE(
        QApplication::clipboard()->mimeData()->html().contains(QStringLiteral("<th>Name</th>")));
}

TEST_F(GridCopyTest, TheContextMenuOpensOverDataRowsAndAHeadingKeepsItsRightClickSort) {
    EXPECT_EQ(MenuAt(RowPoint(2)),
              (QStringList{QStringLiteral("Copy"), QStringLiteral("Copy with headings")}));
    EXPECT_TRUE(MenuAt(RowPoint(0)).isEmpty());
    // A right click on a heading still sorts descending.
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, grid.CellRect(0, 0).center());
    EXPECT_EQ(testing::Column(grid, 0),
              (std::vector<std::string>{"Zeta & Co", "Müller <GmbH>", "Acme"}));
}

}  // namespace
}  // namespace kestrine

// What assistive technology reads of a grid: a table with its headings and cells, the current
// cell as its focus child, as a screen reader walks it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "grid/widgets/sort_grid.h"
#include "tests/grid_widgets/grid_test_support.h"

namespace kestrine {
namespace {

// Puts a small, focused grid behind Qt's accessibility interfaces and checks what they report. The
// fixture fills, shows and focuses the grid before each test; a test then asks QAccessible for the
// grid's interface and goes on from it to the table, a cell or the focus child. State is checked
// in both directions: changes made on the grid must show in the interfaces, and a row selected
// through the table interface must become the grid's row.
class GridAccessible : public ::testing::Test {
  protected:
    GridAccessible() {
        Grid.SetColCount(3);
        Grid.SetRowCount(4);
        Grid.SetFixedCols(0);
        const std::vector<std::vector<std::string>> rows = {
            {"Vendor", "Cost", "PO"},
            {"Acme", "12.50", "PO-1"},
            {"Zeta", "3.00", "PO-2"},
            {"Müller", "7.25", "PO-3"},
        };
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                Grid.SetCells(c, r, rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
            }
        }
        Grid.SetOptions(Grid.Options() | goRowSelect);
        Grid.resize(400, 200);
        Grid.show();
        // Keyboard focus needs an active window; without it QApplication::focusWidget() would not
        // return the grid.
        QApplication::setActiveWindow(&Grid);
        Grid.setFocus();
    }

    // Members are constructed in the order they are declared, so this must stay above Grid: Qt
    // aborts when a widget is built without a QApplication.
    QApplication& App = testing::App();  // before any widget
    TSortGrid Grid;
};

TEST_F(GridAccessible, TheTreeIsATableOfHeadingsAndCells) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&Grid);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->rowCount(), 4);
    EXPECT_EQ(cells->columnCount(), 3);
    // The heading row counts too: 4 rows of 3 cells.
    EXPECT_EQ(table->childCount(), 12);
    EXPECT_EQ(cells->columnDescription(1), QStringLiteral("Cost"));

    // Walked child by child as a screen reader does: row 0 holds the headings.
    std::vector<QString> texts;
    // Children run row by row, index = row * 3 + column, so child 9 is row 3, column 0 and child
    // 10 is the cost beside it.
    for (int i = 0; i < table->childCount(); ++i) {
        QAccessibleInterface* child = table->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->parent(), table);
        EXPECT_EQ(table->indexOfChild(child), i);
        EXPECT_EQ(child->role(), i < 3 ? QAccessible::ColumnHeader : QAccessible::Cell) << i;
        texts.push_back(child->text(QAccessible::Name));
    }
    EXPECT_EQ(texts[0], QStringLiteral("Vendor"));
    EXPECT_EQ(texts[9], QStringLiteral("Müller"));
    EXPECT_EQ(texts[10], QStringLiteral("7.25"));

    // cellAt takes the row first, while SetCells takes the column first; row 2, column 1 is child
    // 2 * 3 + 1 = 7.
    QAccessibleInterface* cost = cells->cellAt(2, 1);
    ASSERT_NE(cost, nullptr);
    EXPECT_EQ(cost, table->child(7));  // one interface per cell
    QAccessibleTableCellInterface* cell = cost->tableCellInterface();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->rowIndex(), 2);
    EXPECT_EQ(cell->columnIndex(), 1);
    EXPECT_EQ(cell->table(), table);
    ASSERT_EQ(cell->columnHeaderCells().size(), 1);
    EXPECT_EQ(cell->columnHeaderCells()[0]->text(QAccessible::Name), QStringLiteral("Cost"));
    EXPECT_EQ(cost->text(QAccessible::Description), QStringLiteral("Cost"));
    EXPECT_TRUE(cost->rect().isValid());
    // Both rect() and childAt() use screen coordinates, so the centre goes back in unmapped.
    EXPECT_EQ(table->childAt(cost->rect().center().x(), cost->rect().center().y()), cost);
    EXPECT_EQ(cells->cellAt(9, 0), nullptr);
}

// The selected cell read as a screen reader reads it: the focused widget's focus child.
TEST_F(GridAccessible, TheSelectedCellIsTheFocusChild) {
    Grid.SetCol(1);
    Grid.SetRow(3);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, &Grid);
    QAccessibleInterface* focus = QAccessible::queryAccessibleInterface(focused)->focusChild();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->text(QAccessible::Name), QStringLiteral("7.25"));
    EXPECT_EQ(focus->text(QAccessible::Description), QStringLiteral("Cost"));
    EXPECT_TRUE(focus->state().focused);
    EXPECT_TRUE(focus->state().selected);

    QTest::keyClick(&Grid, Qt::Key_Up);
    // Fetched again because the key moved the current cell from row 3 to row 2, and the earlier
    // pointer was for the old one.
    focus = QAccessible::queryAccessibleInterface(&Grid)->focusChild();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->text(QAccessible::Name), QStringLiteral("3.00"));
    QAccessibleTableInterface* cells =
        QAccessible::queryAccessibleInterface(&Grid)->tableInterface();
    // Row numbers here include the heading row, so 2 is the Zeta row.
    EXPECT_EQ(cells->selectedRows(), QList<int>{2});
    EXPECT_TRUE(cells->isRowSelected(2));
    EXPECT_TRUE(cells->selectRow(1));
    EXPECT_EQ(Grid.Row(), 1);
    EXPECT_FALSE(cells->selectRow(0));  // the heading row takes no selection
}

// A grid that shrinks leaves no cell behind that reads past its end.
TEST_F(GridAccessible, ACellOfRowsThatWentIsNoLongerValid) {
    QAccessibleInterface* last =
        QAccessible::queryAccessibleInterface(&Grid)->tableInterface()->cellAt(3, 0);
    ASSERT_TRUE(last->isValid());
    Grid.SetRowCount(2);
    // The pointer is used after its row has gone, so the interface object must outlive the row and
    // report itself invalid.
    EXPECT_FALSE(last->isValid());
    EXPECT_EQ(last->text(QAccessible::Name), QString());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&Grid)->childCount(), 6);
}

}  // namespace
}  // namespace kestrine

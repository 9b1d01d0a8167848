// The detail display's grid tools as the user meets them: copying rows, the filter box, the
// totals under the order grid and sorting from the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include "app/detail_display.h"
#include "sim/order_store.h"
#include "tests/app/display_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/sim_orders.h"

namespace kestrine {
namespace {

class DisplayGridTools : public ::testing::Test, protected test::TSignedOnDisplay {
  protected:
    DisplayGridTools() : TSignedOnDisplay(SeedOrders) {
        Window->SetDateLocale(TDateLocale::English());
        ShowWindow();
        QApplication::clipboard()->clear();
    }

    static void SeedOrders(test::RunningSim& sim) {
        sim::OrderStore store(sim->Database());
        store.Clear();
        sim::OrderStore::Writer w = store.NewWriter();
        const test::TCostedOrder orders[] = {{51, 20190102, "Müller GmbH", "10.10"},
                                             {52, 20190103, "Acme <Supply>", "0.20"},
                                             {53, 20190104, "MULLER & Sons", "1072.34"},
                                             {54, 20190105, "Zeta", "3"}};
        test::PutCostedOrders(w, orders);
    }

    void Display() {
        Window->dtpkrBegDate->setDate(QDate(2019, 1, 1));
        Window->dtpkrEndDate->setDate(QDate(2019, 1, 31));
        Window->btnDisplayClick();
        ASSERT_EQ(Window->GrdMain->RowCount(), 5);
    }
    QPoint RowPoint(int row) const { return Window->GrdMain->CellRect(0, row).center(); }
    // Keys typed into the filter box, and the pass they start run.
    void TypeFilter(const QString& keys) {
        Window->edtFilter->setFocus();
        QTest::keyClicks(Window->edtFilter, keys);
        QTest::qWait(20);
    }
    void ClearFilter() {
        Window->edtFilter->setFocus();
        Window->edtFilter->selectAll();
        QTest::keyClick(Window->edtFilter, Qt::Key_Delete);
        QTest::qWait(20);
    }
    void ClickHeading(int col) {
        QTest::mouseClick(Window->GrdMain->viewport(), Qt::LeftButton, {},
                          Window->GrdMain->CellRect(col, 0).center());
    }
    std::vector<std::string> Column(int col) const {
        std::vector<std::string> cells;
        for (int r = 1; r < Window->GrdMain->RowCount(); ++r) {
            cells.push_back(Window->GrdMain->Cells(col, r));
        }
        return cells;
    }
};

constexpr int kCost = 4;
constexpr int kFcp = 6;
constexpr int kVendor = 11;

TEST_F(DisplayGridTools, CtrlInsertCopiesTheSelectedRowsWithOrWithoutHeadings) {
    Display();
    TResultGrid* grid = Window->GrdMain;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, RowPoint(1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(2));
    QTest::keyClick(grid, Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);  // headings, two rows, the last line's end
    EXPECT_EQ(lines[0].split(QLatin1Char('\t')).value(kVendor), QStringLiteral("Vendor"));
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).value(kVendor), QStringLiteral("Müller GmbH"));
    EXPECT_EQ(lines[2].split(QLatin1Char('\t')).value(kCost), QStringLiteral("0.20"));
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->html().contains(
        QStringLiteral("<td>Acme &lt;Supply&gt;</td>")));

    // Ctrl+C keeps its meaning: it closes the window.
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(Window->isVisible());
}

TEST_F(DisplayGridTools, TheFilterShowsRowsHoldingEveryWordAndClearingBringsAllBack) {
    Display();
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("4"));
    TypeFilter(QStringLiteral("MÜLLER"));
    EXPECT_EQ(Column(kVendor), (std::vector<std::string>{"Müller GmbH", "MULLER & Sons"}));
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("2 of 4"));
    TypeFilter(QStringLiteral(" sons"));
    EXPECT_EQ(Column(kVendor), (std::vector<std::string>{"MULLER & Sons"}));
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("1 of 4"));
    // Copying takes the rows shown.
    Window->GrdMain->setFocus();
    QTest::keyClick(Window->GrdMain, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("MULLER & Sons")));

    TypeFilter(QStringLiteral("x"));  // "sonsx": nothing
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("0 of 4"));
    EXPECT_EQ(Column(kVendor), (std::vector<std::string>{""}));
    ClearFilter();
    EXPECT_EQ(Column(kVendor),
              (std::vector<std::string>{"Müller GmbH", "Acme <Supply>", "MULLER & Sons", "Zeta"}));
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("4"));
}

TEST_F(DisplayGridTools, ASortWhileFilteredHoldsForEveryRowOnceCleared) {
    Display();
    TypeFilter(QStringLiteral("muller"));
    ClickHeading(kCost);
    ClickHeading(kCost);  // descending
    EXPECT_EQ(Column(kCost), (std::vector<std::string>{"1072.34", "10.10"}));
    ClearFilter();
    EXPECT_EQ(Column(kCost), (std::vector<std::string>{"1072.34", "10.10", "3", "0.20"}));
    EXPECT_EQ(Window->edtFilter, QApplication::focusWidget());
}

TEST_F(DisplayGridTools, TheFirstKeyAfterADisplayAndASortFindsTheRowsAsTheyStand) {
    Display();
    ClickHeading(kCost);
    ClickHeading(kCost);  // descending, before the filter was ever used
    TypeFilter(QStringLiteral("mull"));
    EXPECT_EQ(Column(kCost), (std::vector<std::string>{"1072.34", "10.10"}));
    ClearFilter();
    EXPECT_EQ(Column(kCost), (std::vector<std::string>{"1072.34", "10.10", "3", "0.20"}));
    // The next Display's rows are the ones its first key looks through.
    Display();
    TypeFilter(QStringLiteral("zeta"));
    EXPECT_EQ(Column(kVendor), (std::vector<std::string>{"Zeta"}));
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("1 of 4"));
}

TEST_F(DisplayGridTools, TotalsCountAndSumTheCostsShownAndSelected) {
    Display();
    EXPECT_EQ(Window->lblTotals->text(),
              QStringLiteral("Shown: 4 orders, Cost 1085.64    Selected: 1, Cost 10.10"));
    TResultGrid* grid = Window->GrdMain;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, RowPoint(2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(4));
    EXPECT_EQ(Window->lblTotals->text(),
              QStringLiteral("Shown: 4 orders, Cost 1085.64    Selected: 3, Cost 1075.54"));
    TypeFilter(QStringLiteral("muller"));
    EXPECT_EQ(Window->lblTotals->text(),
              QStringLiteral("Shown: 2 orders, Cost 1082.44    Selected: 1, Cost 10.10"));
    // The Cost column moved keeps its sum.
    ClearFilter();
    grid->MoveColumn(kCost, 0);
    grid->SetRow(3);
    EXPECT_EQ(Window->lblTotals->text(),
              QStringLiteral("Shown: 4 orders, Cost 1085.64    Selected: 1, Cost 1072.34"));
}

TEST_F(DisplayGridTools, SortByFromTheViewMenuAndCtrlShiftSAndASecondKeyWithShift) {
    Display();
    // Two orders of the same cost, so that the second key decides between them.
    TResultGrid* grid = Window->GrdMain;
    grid->SetCells(kCost, 4, "10.10");  // Zeta's
    grid->SetCells(kFcp, 1, "B");       // Müller's
    grid->SetCells(kFcp, 4, "A");
    // Ctrl+Shift+S in the grid opens "Sort by" with every heading; Vendor is chosen there.
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("mnuSortBy"));
    ASSERT_EQ(menu->actions().size(), kOrderColumns);
    EXPECT_EQ(menu->actions()[kVendor]->text(), QStringLiteral("Vendor"));
    menu->actions()[kVendor]->trigger();
    menu->close();
    EXPECT_EQ(Column(kVendor),
              (std::vector<std::string>{"Acme <Supply>", "MULLER & Sons", "Müller GmbH", "Zeta"}));
    // The menu's item again: the other direction.
    Window->findChild<QMenu*>(QStringLiteral("mnuSortBy"))->actions()[kVendor]->trigger();
    EXPECT_EQ(Column(kVendor).front(), "Zeta");

    // Cost as a number first, then Vendor by a Shift click on its heading.
    ClickHeading(kCost);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      grid->CellRect(kVendor, 0).center());
    EXPECT_EQ(Column(kCost), (std::vector<std::string>{"0.20", "10.10", "10.10", "1072.34"}));
    EXPECT_EQ(Column(kVendor),
              (std::vector<std::string>{"Acme <Supply>", "Müller GmbH", "Zeta", "MULLER & Sons"}));
    EXPECT_EQ(grid->SortOptions().SortCol(), kCost);
    // "Then by" in the View menu: FCP as the second key puts Zeta before Müller.
    QMenu* thenBy = Window->findChild<QMenu*>(QStringLiteral("mnuThenBy"));
    emit thenBy->aboutToShow();
    EXPECT_FALSE(thenBy->actions()[kCost]->isEnabled());
    thenBy->actions()[kFcp]->trigger();
    EXPECT_EQ(Column(kVendor),
              (std::vector<std::string>{"Acme <Supply>", "Zeta", "Müller GmbH", "MULLER & Sons"}));
    // A plain heading click sorts by one key again.
    ClickHeading(kVendor);
    EXPECT_EQ(grid->SortOptions().SecondaryIndex(), "");
}

TEST_F(DisplayGridTools, ScreenshotOfAFilteredGridWithItsTotals) {
    Display();
    TypeFilter(QStringLiteral("muller"));
    TResultGrid* grid = Window->GrdMain;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, RowPoint(1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(2));
    // The filter box's clear button fades in: the picture waits for it to be drawn whole.
    QTest::qWait(500);
    const QImage picture = Window->grab().toImage();
    EXPECT_TRUE(test::SaveScreenshot(picture, QStringLiteral("display_filtered")));
    EXPECT_TRUE(test::HasContent(picture));
}

}  // namespace
}  // namespace kestrine

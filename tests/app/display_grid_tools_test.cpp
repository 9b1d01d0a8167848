// The detail display's grid tools as the user meets them: copying rows, the filter box, the
// totals under the order grid and sorting from the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include "app/detail_display.h"
#include "sim/order_store.h"
#include "tests/app/display_fixture.h"
#include "tests/support/sim_orders.h"

namespace kestrine {
namespace {

using test::SampleOrder;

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
        struct TSeed {
            int IEN, Date;
            const char* Vendor;
            const char* Cost;
        };
        for (const TSeed& s : std::vector<TSeed>{{51, 20190102, "Müller GmbH", "10.10"},
                                                 {52, 20190103, "Acme <Supply>", "0.20"},
                                                 {53, 20190104, "MULLER & Sons", "1072.34"},
                                                 {54, 20190105, "Zeta", "3"}}) {
            sim::SimOrder order = SampleOrder(s.IEN, s.Date, s.Vendor, 0);
            order.TotalCost = s.Cost;
            w.PutOrder(order);
        }
    }

    void Display() {
        Window->dtpkrBegDate->setDate(QDate(2019, 1, 1));
        Window->dtpkrEndDate->setDate(QDate(2019, 1, 31));
        Window->btnDisplayClick();
        ASSERT_EQ(Window->GrdMain->RowCount(), 5);
    }
    QPoint RowPoint(int row) const { return Window->GrdMain->CellRect(0, row).center(); }
    std::vector<std::string> Column(int col) const {
        std::vector<std::string> cells;
        for (int r = 1; r < Window->GrdMain->RowCount(); ++r) {
            cells.push_back(Window->GrdMain->Cells(col, r));
        }
        return cells;
    }
};

constexpr int kCost = 4;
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

}  // namespace
}  // namespace kestrine

// The detail display's grids sorted by a heading click, as the user sees them: each column in
// its own type wherever it was moved, dates read as the window writes them; and columns wide
// enough for the values loaded.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QTest>
#include <memory>

#include "app/detail_display.h"
#include "broker/carrowin.h"
#include "broker/widgets/dialog_answers.h"
#include "grid/widgets/text_width.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "signon/widgets/qt_user_interface.h"
#include "sim/demo_data.h"
#include "sim/order_store.h"
#include "tests/app/display_fixture.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/sim_orders.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

namespace kestrine {
namespace {

using Lines = std::vector<std::string>;

class DisplaySorting : public ::testing::Test, protected test::TSignedOnDisplay {
  protected:
    DisplaySorting() : TSignedOnDisplay(SeedOrders) { ShowWindow(); }

    // Orders on both sides of a new year, with costs that sort differently as texts.
    static void SeedOrders(test::RunningSim& sim) {
        sim::OrderStore store(sim->Database());
        store.Clear();
        sim::OrderStore::Writer w = store.NewWriter();
        const test::TCostedOrder orders[] = {{41, 20181201, "Vendor", "10031.34"},
                                             {42, 20190101, "Vendor", "1072.34"},
                                             {43, 20181215, "Vendor", "200427.75"},
                                             {44, 20190110, "Vendor", ""}};
        test::PutCostedOrders(w, orders);
    }

    void Display() {
        Window->dtpkrBegDate->setDate(QDate(2018, 11, 25));
        Window->dtpkrEndDate->setDate(QDate(2019, 1, 31));
        Window->btnDisplayClick();
        ASSERT_EQ(Window->lblDisRecFound->text(), QStringLiteral("4"));
    }
    void ClickHeading(int position) {
        const QRect heading = Window->GrdMain->CellRect(position, 0);
        QTest::mouseClick(Window->GrdMain->viewport(), Qt::LeftButton, {}, heading.center());
    }
    // The cells of a column position, rows 1 to 4.
    Lines Column(int position) const {
        Lines cells;
        for (int r = 1; r <= 4; ++r) {
            cells.push_back(Window->GrdMain->Cells(position, r));
        }
        return cells;
    }
};

constexpr int kCost = 4;
constexpr int kVendor = 11;

TEST_F(DisplaySorting, HeadingClicksSortEachColumnInItsTypeWhereverItStands) {
    // Day first, as a user's locale may write dates: the sort must read them the same way.
    TDateLocale dayFirst = TDateLocale::English();
    dayFirst.ShortDateFormat = "dd/MM/yy";
    Window->SetDateLocale(dayFirst);
    Display();
    ASSERT_EQ(Window->GrdMain->Cells(kDateColumn, 1), "01/12/18");

    ClickHeading(kCost);
    EXPECT_EQ(Column(kCost), (Lines{"", "1072.34", "10031.34", "200427.75"}));
    ClickHeading(kCost);
    EXPECT_EQ(Column(kCost), (Lines{"200427.75", "10031.34", "1072.34", ""}));
    ClickHeading(kDateColumn);
    EXPECT_EQ(Column(kDateColumn), (Lines{"01/12/18", "15/12/18", "01/01/19", "10/01/19"}));
    EXPECT_EQ(Column(kIenColumn), (Lines{"41", "43", "42", "44"}));

    // The user moves the Cost column to the far left: the column keeps its type there, and
    // the column now at its old place sorts as text.
    Window->GrdMain->MoveColumn(kCost, 0);
    ASSERT_EQ(Window->GrdMain->Cells(0, 0), "Cost");
    ClickHeading(0);
    EXPECT_EQ(Column(0), (Lines{"", "1072.34", "10031.34", "200427.75"}));
    Window->GrdMain->SetCells(kCost, 1, "b");
    Window->GrdMain->SetCells(kCost, 2, "10");
    Window->GrdMain->SetCells(kCost, 3, "9");
    Window->GrdMain->SetCells(kCost, 4, "A");
    ClickHeading(kCost);
    EXPECT_EQ(Column(kCost), (Lines{"10", "9", "A", "b"}));
    EXPECT_EQ(Window->GrdMain->Cells(kVendor, 0), "Vendor");
}

TEST_F(DisplaySorting, LoadedValuesWidenTheirColumnsAndTheDesignWidthsStayTheLeast) {
    Display();
    TTextWidths widths(Window->GrdMain->font());
    const int cost = widths.Width("200427.75") + widths.Width("X");
    ASSERT_GT(cost, 0);
    EXPECT_EQ(Window->GrdMain->ColWidths(kCost), std::max(cost, OrderColumns()[kCost].Width));
    EXPECT_GE(Window->GrdMain->ColWidths(kVendor), OrderColumns()[kVendor].Width);
    for (int c = 0; c < kOrderColumns; ++c) {
        EXPECT_GE(Window->GrdMain->ColWidths(c), OrderColumns()[c].Width) << c;
    }
}

}  // namespace
}  // namespace kestrine

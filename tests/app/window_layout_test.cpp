// The detail display's layout kept per user: saved as the window closes, restored by the next
// window, ignored whole when saved by another version or for other columns, reset on request.
#include <gtest/gtest.h>

#include <QAction>
#include <QDateEdit>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/window_layout.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "orders/display_layout.h"
#include "platform/registry_store.h"
#include "tests/app/july_orders_display.h"

namespace kestrine {
namespace {

// Adds what these tests need on top of the July orders window. Headings and Vendors read the main
// grid as it stands now, so they follow a moved column.
class WindowLayout : public ::testing::Test, protected test::TJulyOrdersDisplay {
  protected:
    // A new window as the next start makes it.
    void Reopen() {
        // The old window must close first, since closing is what saves the layout that the new
        // window reads. The assignment on the next line destroys the old object only after the new
        // one has been built.
        Window->close();
        Window = std::make_unique<TfrmDataTool>(*Broker);
        Window->SetDateLocale(TDateLocale::English());
        ShowWindow();
    }
    void Display() { DisplayJuly(); }
    std::vector<std::string> Headings() const {
        std::vector<std::string> headings;
        for (int c = 0; c < Window->GrdMain->ColCount(); ++c) {
            headings.push_back(Window->GrdMain->Cells(c, 0));
        }
        return headings;
    }
    std::vector<std::string> Vendors() const {
        std::vector<std::string> vendors;
        // Column 11 is the vendor column by its designed number. PositionOf gives its present
        // place, so the list stays right after MoveColumn.
        const int col = Window->GrdMain->Order().PositionOf(11);
        // Row 0 holds the headings, so the orders start at row 1 and a RowCount of 4 means three
        // orders.
        for (int r = 1; r < Window->GrdMain->RowCount(); ++r) {
            vendors.push_back(Window->GrdMain->Cells(col, r));
        }
        return vendors;
    }
};

TEST_F(WindowLayout, TheNextWindowOpensAsTheUserLeftTheLast) {
    Display();
    ASSERT_EQ(Window->GrdMain->RowCount(), 4);
    Window->resize(1000, 640);
    Window->move(40, 30);
    Window->GrdMain->MoveColumn(11, 0);  // Vendor first
    // Vendor now stands at place 0, so this width and the sort below both go to the vendor column.
    Window->GrdMain->SetColWidths(0, 222);
    Window->grdItem->SetColWidths(2, 77);
    Window->GrdMain->SortOptions().SetSortDirection(sdDescending);
    Window->GrdMain->SortColumn(0);
    EXPECT_EQ(Vendors(), (std::vector<std::string>{"Zeta Supply", "Midway", "Acme"}));
    Window->Layout().SetExportFolder(QStringLiteral("/exports/here"));
    Window->cbxCustomData[1]->SetText("REQUESTOR - REQ");
    const std::vector<std::string> moved = Headings();

    Reopen();
    const TDisplayLayout saved = LoadLayout();
    // The saved place is exactly what the user left. Fitting it to the screens happens only when a
    // window opens, so the window itself is compared with the fitted rectangle below.
    EXPECT_EQ(QRect(saved.Left, saved.Top, saved.Width, saved.Height), QRect(40, 30, 1000, 640));
    // As much of it as the screens there are now can show.
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back(screen->availableGeometry());
    }
    const QRect kept = KeptOnScreen(QRect(40, 30, 1000, 640), screens);
    // A small screen could cut the size below the window's minimum, which Qt does not go under, so
    // the larger of the two is expected in both directions.
    EXPECT_EQ(Window->size(), kept.size().expandedTo(Window->minimumSize()));
    EXPECT_EQ(Window->pos(), kept.topLeft());
    EXPECT_EQ(Window->grdItem->ColWidths(2), 77);
    EXPECT_EQ(Window->Layout().ExportFolder(QStringLiteral("x")), QStringLiteral("/exports/here"));
    EXPECT_EQ(Window->cbxCustomData[1]->Text(), "REQUESTOR - REQ");
    // The heading is the text before the dash, with its trailing space kept.
    EXPECT_EQ(Window->CustomHeadings()[1], "REQUESTOR ");
    // The main grid's columns and sort come with the first orders shown.
    Window->cbxCustomData[1]->SetText("None -");
    Window->cbxCustomDataExit(1);
    Display();
    EXPECT_EQ(Window->GrdMain->Cells(0, 0), "Vendor");
    EXPECT_EQ(Window->GrdMain->ColWidths(0), 222);
    EXPECT_EQ(Vendors(), (std::vector<std::string>{"Zeta Supply", "Midway", "Acme"}));
    // A later Display writes every column in its own place again, as it always has.
    Display();
    EXPECT_EQ(Window->GrdMain->Cells(0, 0), "STN");
}

TEST_F(WindowLayout, ALayoutOfAnotherVersionOrColumnSetIsIgnoredWhole) {
    Window->resize(1000, 640);
    Window->GrdMain->MoveColumn(11, 0);
    Reopen();
    ASSERT_EQ(LoadLayout().Width, 1000);
    ASSERT_EQ(Window->GrdMain->Order().ColumnAt(0), 0);  // until the first orders
    // The reopened window has not shown orders yet, so its main grid is still in the designed
    // order. The saved layout is dropped and a known one is made and saved again for the cases
    // below.
    Window->Layout().Reset();
    Window->resize(1000, 640);
    Window->GrdMain->MoveColumn(11, 0);
    Window->close();

    const struct {
        const char* Name;
        const char* Value;
    } foreign[] = {
        {"Version", "0"},
        {"ColumnSet", "3|A|B|C/1|X"},
    };
    for (const auto& f : foreign) {
        SCOPED_TRACE(f.Name);
        // The close above has written both values, so the optional can be dereferenced. Putting
        // the value back and loading again shows that this one value caused the layout to be
        // ignored.
        const std::string kept =
            *registry_store::ReadValue(RegistryRoot::CurrentUser, kLayoutKey, f.Name);
        registry_store::WriteValue(RegistryRoot::CurrentUser, kLayoutKey, f.Name, f.Value);
        const TDisplayLayout layout = LoadLayout();
        EXPECT_EQ(layout, TDisplayLayout{});
        registry_store::WriteValue(RegistryRoot::CurrentUser, kLayoutKey, f.Name, kept);
        EXPECT_NE(LoadLayout(), TDisplayLayout{});
    }
}

// Garbage in one saved value is ignored alone; a column order that is no arrangement of the
// columns is garbage too.
TEST_F(WindowLayout, ABadSavedValueIsIgnoredAlone) {
    Window->resize(1000, 640);
    Window->close();
    const TDisplayLayout good = LoadLayout();
    ASSERT_TRUE(good.HasGeometry);
    ASSERT_TRUE(good.Orders.has_value());
    // The cases cover text that is no number, three numbers where four are needed, a negative
    // width, column 0 listed twice, too few widths, a sort column past the last, a second sort
    // number of 7, and bytes that are not UTF-8.
    const struct {
        const char* Name;
        const char* Value;
    } bad[] = {
        {"Geometry", "garbage"},
        {"Geometry", "1,2,3"},
        {"Geometry", "0,0,-5,10"},
        {"OrderColumns", "0,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19"},
        {"OrderColumns", "1,x"},
        {"OrderWidths", "64,64"},
        {"Sort", "99,0"},
        {"Sort", "3,7"},
        {"OrderWidths", "\xFF\xFE"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(std::string(b.Name) + "=" + b.Value);
        const std::string kept =
            registry_store::ReadValue(RegistryRoot::CurrentUser, kLayoutKey, b.Name).value_or("");
        registry_store::WriteValue(RegistryRoot::CurrentUser, kLayoutKey, b.Name, b.Value);
        const TDisplayLayout layout = LoadLayout();
        // A bad value costs only its own part. Column order and widths belong together in Orders,
        // so either one being bad drops both, while the item grid and the window's place are kept.
        if (std::string(b.Name) == "Geometry") {
            EXPECT_FALSE(layout.HasGeometry);
            EXPECT_EQ(layout.Orders, good.Orders);
        } else if (std::string(b.Name) == "Sort") {
            EXPECT_EQ(layout.SortColumn, -1);
            EXPECT_TRUE(layout.HasGeometry);
        } else {
            EXPECT_FALSE(layout.Orders.has_value());
            EXPECT_EQ(layout.Items, good.Items);
            EXPECT_EQ(layout.Width, 1000);
        }
        registry_store::WriteValue(RegistryRoot::CurrentUser, kLayoutKey, b.Name, kept);
    }
    // The window opens all the same.
    registry_store::WriteValue(RegistryRoot::CurrentUser, kLayoutKey, "Geometry", "garbage");
    Reopen();
    EXPECT_TRUE(Window->isVisible());
}

TEST_F(WindowLayout, ResetLayoutPutsTheWindowAsDesignedAndForgetsTheSaved) {
    const QSize designed = Window->size();
    Display();
    Window->resize(1000, 640);
    Window->GrdMain->MoveColumn(11, 0);
    Window->close();
    Reopen();
    // A size that differs from the designed one, so that the check after the reset cannot pass
    // unless the reset resizes the window.
    Window->resize(designed + QSize(30, 20));
    QAction* reset = Window->Layout().ResetAction();
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("&Reset Layout"));
    reset->trigger();
    EXPECT_EQ(Window->size(), designed);
    EXPECT_EQ(LoadLayout(), TDisplayLayout{});
    // The saved column order waits for the first orders. STN in first place shows that the reset
    // dropped that waiting order too.
    Display();
    EXPECT_EQ(Window->GrdMain->Cells(0, 0), "STN");
}

// A place is moved by as little as brings it fully onto a screen, and shrunk only when it is too
// large. For the unplugged screen the first one is used: x becomes 1920 - 900 = 1020 and y becomes
// 1080 - 600 = 480.
TEST(KeptOnScreen, APlaceOffEveryScreenIsMovedBackOn) {
    const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const struct {
        QRect Saved, Kept;
    } cases[] = {
        {QRect(100, 100, 900, 600), QRect(100, 100, 900, 600)},     // on the first
        {QRect(2000, 50, 900, 600), QRect(2000, 50, 900, 600)},     // on the second
        {QRect(5000, 3000, 900, 600), QRect(1020, 480, 900, 600)},  // a screen since unplugged
        {QRect(-2000, 100, 900, 600), QRect(0, 100, 900, 600)},
        {QRect(100, -300, 900, 600), QRect(100, 0, 900, 600)},  // caption above the screen
        {QRect(10, 10, 4000, 3000), QRect(0, 0, 1920, 1080)},   // larger than any screen
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeptOnScreen(c.Saved, screens), c.Kept) << c.Saved.x() << "," << c.Saved.y();
    }
}

}  // namespace
}  // namespace kestrine

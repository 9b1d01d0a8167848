// The program's windows as a user first sees them; `make screenshots` writes the pictures.
#include "app/about_box.h"
#include "app/display_platform.h"
#include "app/help_manager.h"
#include "app/help_window.h"
#include "app/main_menu.h"
#include "app/pictures.h"
#include "app/splash.h"
#include "signon/widgets/connect_to_form.h"
#include "sim/demo_orders.h"
#include "sim/order_store.h"
#include "tests/app/display_fixture.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHelpContentModel>
#include <QHelpEngine>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace kestrine {
namespace {

// Windows are put up, grabbed into images, saved under a name and checked for content, along with
// the drawn pictures the program carries. The first fixture needs no server: its tests check the
// pictures, or build one window at a time and hand it to Shoot. The second starts from a signed-on
// display filled with seeded orders and opens menus or a dialog over it. Those popups are
// top-level windows that a grab of the display leaves out, so WithPopups pastes them in before
// Save. Both fixtures need a platform on which windows become exposed.
class AppScreenshots : public ::testing::Test {
  protected:
    AppScreenshots() {
        ::setenv("XDG_CACHE_HOME", (Settings.Folder() / "cache").c_str(), 1);
        QApplication::setApplicationDisplayName(QStringLiteral("Kestrine"));
    }
    // This body runs before the members are destroyed, so the variable is gone before Settings,
    // whose folder it points into.
    ~AppScreenshots() override { ::unsetenv("XDG_CACHE_HOME"); }

    // The window stays shown afterwards, and closing it is left to the caller. The checks are
    // EXPECTs, so one bad picture is reported by name and the remaining windows are still shot.
    static QImage Shoot(QWidget& window, const QString& name) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Work still queued after the window is exposed, such as a posted layout or repaint, is
        // done before the grab.
        QApplication::processEvents();
        QImage picture = window.grab().toImage();
        EXPECT_TRUE(test::SaveScreenshot(picture, name)) << name.toStdString();
        EXPECT_TRUE(test::HasContent(picture)) << name.toStdString();
        return picture;
    }

    test::ProcessStateScope State;
    test::TempSettings Settings;
};

TEST_F(AppScreenshots, PicturesAreDrawn) {
    struct Picture {
        const char* Name;
        QPixmap Pixmap;
        QSize Size;
    };
    const Picture pictures[] = {
        {"splash", SplashPicture(), QSize(450, 250)},
        {"logo", LogoPicture(), QSize(49, 41)},
        {"main", MainPicture(), QSize(97, 97)},
        {"glyph", DisplayGridGlyph(), QSize(24, 24)},
        {"icon", ApplicationIconPicture(128), QSize(128, 128)},
    };
    for (const Picture& p : pictures) {
        EXPECT_EQ(p.Pixmap.size(), p.Size) << p.Name;
        EXPECT_TRUE(test::HasContent(p.Pixmap.toImage())) << p.Name;
    }
    EXPECT_EQ(ApplicationIcon().availableSizes().size(), 7);
}

TEST_F(AppScreenshots, EveryWindowOfTheProgram) {
    // Make is a factory, so a window is built only when its turn comes and is destroyed before the
    // next one is made.
    struct Shot {
        QString Name;
        std::function<std::unique_ptr<QWidget>()> Make;
    };
    const Shot shots[] = {
        {QStringLiteral("app_main_menu"), [] { return std::make_unique<TfrmMainMenu>(); }},
        {QStringLiteral("app_about"), [] { return std::make_unique<TdlgAbout>(); }},
        {QStringLiteral("app_splash"), [] { return std::make_unique<TfrmOrvaneSplash>(); }},
        {QStringLiteral("app_connect_to"),
         [] {
             auto w = std::make_unique<TrpcConfig>();
             for (const char* line : {"orvane-east,9300=jdoe", "10.1.2.3,9200="}) {
                 w->AddEntry(line);
             }
             w->SelectEntry(0);
             w->SetPortText("9300");
             w->SetSSHUsernameText("jdoe");
             w->SetAddressText("10.9.8.7");
             return w;
         }},
        {QStringLiteral("app_add_server"),
         [] {
             auto w = std::make_unique<TfrmAddServer>();
             w->edtAddress->setText(QStringLiteral("orvane-west"));
             w->edtPortNumber->setText(QStringLiteral("9500"));
             w->edtSSHusername->setText(QStringLiteral("jdoe"));
             return w;
         }},
        {QStringLiteral("app_help_progress"),
         [] {
             auto w = std::make_unique<TfrmHelpProgress>();
             // The flag is shared state reached through a reference, so it is cleared before
             // progress is reported.
             RetrievalCancelled() = false;
             w->ShowProgress({true, 3407872, 0});
             // 1277952 is three eighths of 3407872, so the picture shows a retrieval that is
             // partly done.
             w->ShowProgress({false, 3407872, 1277952});
             return w;
         }},
        {QStringLiteral("app_help_window"),
         [] {
             auto w = std::make_unique<THelpWindow>();
             // An ASSERT cannot be used here: it returns without a value, and this lambda must
             // return the window.
             EXPECT_TRUE(w->LoadHelpFile(QStringLiteral(KESTRINE_BUILT_HELP_FILE)));
             QHelpContentModel* contents = w->Engine()->contentModel();
             // The help engine fills its contents model in the background. This waits at most 200
             // times 10 ms, about two seconds, then goes on even if the model is still empty.
             for (int i = 0; i < 200 && contents->rowCount() == 0; ++i) {
                 QTest::qWait(10);
             }
             w->ShowPage(QStringLiteral("connect_to.html"));
             return w;
         }},
    };
    for (const Shot& shot : shots) {
        std::unique_ptr<QWidget> window = shot.Make();
        Shoot(*window, shot.Name);
        window->close();
    }
}

// The detail display with the demo orders of a month, sorted by cost, for the pictures of what
// opens over it: menus and the export's folder dialog.
class DisplayScreenshots : public ::testing::Test, protected test::TSignedOnDisplay {
  protected:
    // The base class has already seeded the orders and made Window when this body runs. The dates
    // are set before the display is asked for, and sorting and scrolling come last because they
    // act on the rows it brings.
    DisplayScreenshots() : TSignedOnDisplay(SeedOrders) {
        Window->SetDateLocale(TDateLocale::English());
        ShowWindow();
        Window->dtpkrBegDate->setDate(QDate(2018, 7, 1));
        Window->dtpkrEndDate->setDate(QDate(2018, 7, 31));
        Window->btnDisplayClick();
        Window->GrdMain->SortColumn(kCostColumn);
        Window->GrdMain->SetTopRow(1);
    }

    // Static because it is handed to the base constructor, before this object's own part exists.
    static void SeedOrders(test::RunningSim& sim) {
        sim::OrderStore store(sim->Database());
        // One transaction around the seeding commits all the orders together.
        sim->Database().Execute("BEGIN");
        sim::SeedDemoOrders(store, sim::DemoOrderOptions{});
        sim->Database().Execute("COMMIT");
    }

    // The window's picture with the popups open over it (menus, a dropped-down list), each
    // where the screen has it; the picture grows to hold a popup that reaches past the window.
    static QImage WithPopups(QWidget& window, const std::vector<QWidget*>& popups) {
        QApplication::processEvents();
        // A popup's geometry is in screen coordinates, so subtracting the window's screen origin
        // puts it in the window's own.
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        QRect area(QPoint(0, 0), window.size());
        for (const QWidget* popup : popups) {
            // The union may start left of or above the window. With an 800x600 window and a
            // 200x150 popup at (-20, 500), the area is 820x650 from (-20, 0), so the window is
            // drawn at (20, 0) and the popup at (0, 500).
            area |= popup->geometry().translated(-origin);
        }
        QImage picture(area.size(), QImage::Format_RGB32);
        // A new QImage is uninitialised, and corners that neither the window nor a popup covers
        // would otherwise show garbage.
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawPixmap(-area.topLeft(), window.grab());
        // Later popups are painted over earlier ones, so a submenu is listed after its parent.
        for (QWidget* popup : popups) {
            painter.drawPixmap(popup->geometry().topLeft() - origin - area.topLeft(),
                               popup->grab());
        }
        return picture;
    }

    static void Save(const QImage& picture, const char* name) {
        EXPECT_TRUE(test::SaveScreenshot(picture, QString::fromLatin1(name))) << name;
        EXPECT_TRUE(test::HasContent(picture)) << name;
    }

    // Used both as the grid column and as the position in the Sort by menu, so the two must keep
    // the same order.
    static constexpr int kCostColumn = 4;
};

// A right click on the selected orders: Copy and Copy with headings.
TEST_F(DisplayScreenshots, TheGridsContextMenu) {
    TResultGrid* grid = Window->GrdMain;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(2, 2).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      grid->CellRect(2, 4).center());
    QStringList items;
    // Queued before the menu is asked for, because the signal returns only when the menu has
    // closed. The timer fires inside the menu's own event loop; if it did not, items would stay
    // empty and the last check would fail.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            items << action->text();
        }
        // value(1) yields null instead of reading out of range when the menu has fewer than two
        // items.
        menu->setActiveAction(menu->actions().value(1));
        Save(WithPopups(*Window, {menu}), "display_context_menu");
        menu->close();
    });
    emit grid->customContextMenuRequested(grid->CellRect(3, 3).center());
    EXPECT_EQ(items, (QStringList{"Copy", "Copy with headings"}));
}

// The View menu open on Sort by, the column sorted by checked; Then by and Reset Layout below.
TEST_F(DisplayScreenshots, TheViewMenusSortItems) {
    QAction* view = nullptr;
    for (QAction* menu : Window->mnuMain->actions()) {
        // The menu is recognised by the submenu it holds, so its caption and place in the bar do
        // not matter.
        if (menu->menu() != nullptr &&
            menu->menu()->findChild<QMenu*>(QStringLiteral("mnuSortBy"))) {
            view = menu;
        }
    }
    ASSERT_NE(view, nullptr);
    Window->activateWindow();
    Window->mnuMain->setActiveAction(view);
    QMenu* menu = view->menu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    auto* sortBy = menu->findChild<QMenu*>(QStringLiteral("mnuSortBy"));
    menu->setActiveAction(sortBy->menuAction());
    // A submenu opens after a short delay, so it must be waited for before it is grabbed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sortBy->isVisible(); }));
    QStringList items;
    for (QAction* action : menu->actions()) {
        items << action->text();
    }
    EXPECT_TRUE(items.contains(QStringLiteral("&Then by")) &&
                items.contains(QStringLiteral("&Reset Layout")))
        << items.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(sortBy->actions().value(kCostColumn)->isChecked());
    Save(WithPopups(*Window, {menu, sortBy}), "display_view_menu");
    sortBy->close();
    menu->close();
}

// The foot of the export's folder dialog: a folder typed, the file types dropped down. (Above
// it the dialog shows where this test's folder is, which is no picture for the help.)
TEST_F(DisplayScreenshots, TheExportsFolderDialog) {
    const QString start = QString::fromStdString((Settings.Folder() / "Exports").string());
    ASSERT_TRUE(QDir().mkpath(start + QStringLiteral("/July 2018")));
    QStringList types;
    // The step runs while ChooseFolder below is showing its dialog, so the locals it captures are
    // still alive.
    TDialogAnswers::QueueModalStep([&](QDialog& dialog) {
        auto* kinds = dialog.findChild<QComboBox*>(QStringLiteral("exportKindCombo"));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(kinds != nullptr && name != nullptr);
        for (int i = 0; i < kinds->count(); ++i) {
            types << kinds->itemText(i);
        }
        name->setText(QStringLiteral("July 2018"));
        kinds->showPopup();
        // The list sits in a popup container of its own, and that top-level window is what has to
        // be grabbed.
        QWidget* list = kinds->view()->window();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
        const QImage whole = WithPopups(dialog, {list});
        // The crop starts 10 pixels above the name field: a field at y 300 in a picture 450 high
        // leaves the lowest 160 rows. It relies on the list not reaching above the dialog, so that
        // both count y from the same edge.
        const int top = name->mapTo(&dialog, QPoint(0, 0)).y() - 10;
        Save(whole.copy(0, top, whole.width(), whole.height() - top), "export_folder_dialog");
        kinds->hidePopup();
    });
    TExportKind kind = TExportKind::Csv;
    TDisplayPlatform desktop;
    // The step accepts nothing, so no folder comes back although a name was typed.
    EXPECT_FALSE(desktop.ChooseFolder(Window.get(), start, kind).has_value());
    EXPECT_EQ(types, (QStringList{"CSV file (*.csv)", "Excel workbook (*.xlsx)"}));
}

}  // namespace
}  // namespace kestrine

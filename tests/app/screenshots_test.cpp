// The program's windows as a user first sees them; `make screenshots` writes the pictures.
#include "app/about_box.h"
#include "app/help_manager.h"
#include "app/help_window.h"
#include "app/main_menu.h"
#include "app/pictures.h"
#include "app/splash.h"
#include "signon/widgets/connect_to_form.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QHelpContentModel>
#include <QHelpEngine>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>

namespace kestrine {
namespace {

class AppScreenshots : public ::testing::Test {
  protected:
    // The members below are built before this body runs, so Settings.Folder() already names the
    // temporary folder that will hold the cache. setenv copies its value, so the temporary path
    // string may end with the statement.
    AppScreenshots() {
        ::setenv("XDG_CACHE_HOME", (Settings.Folder() / "cache").c_str(), 1);
        QApplication::setApplicationDisplayName(QStringLiteral("Kestrine"));
    }
    ~AppScreenshots() override { ::unsetenv("XDG_CACHE_HOME"); }

    // Waits until the window is exposed and then handles pending events, so that layout and
    // painting are done before the grab. The checks are EXPECT because googletest allows ASSERT
    // only in functions returning void; a failed check is recorded and the rest still runs.
    static QImage Shoot(QWidget& window, const QString& name) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        QImage picture = window.grab().toImage();
        EXPECT_TRUE(test::SaveScreenshot(picture, name)) << name.toStdString();
        EXPECT_TRUE(test::HasContent(picture)) << name.toStdString();
        return picture;
    }

    // Declared before Settings and therefore destroyed after it.
    test::ProcessStateScope State;
    test::TempSettings Settings;
};

TEST_F(AppScreenshots, PicturesAreDrawn) {
    struct Picture {
        const char* Name;
        QPixmap Pixmap;
        QSize Size;
    };
    // Built inside the test because a QPixmap needs a running QGuiApplication, which static data
    // could not count on.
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
    struct Shot {
        QString Name;
        // Held as a function so that a window is made only when its turn comes, after the previous
        // one has been destroyed.
        std::function<std::unique_ptr<QWidget>()> Make;
    };
    const Shot shots[] = {
        {QStringLiteral("app_main_menu"), [] { return std::make_unique<TfrmMainMenu>(); }},
        {QStringLiteral("app_about"), [] { return std::make_unique<TdlgAbout>(); }},
        {QStringLiteral("app_splash"), [] { return std::make_unique<TfrmOrvaneSplash>(); }},
        {QStringLiteral("app_connect_to"),
         [] {
             auto w = std::make_unique<TrpcConfig>();
             // One entry has a name after the equals sign and the other has none.
             for (const char* line : {"orvane-east,9300=jdoe", "10.1.2.3,9200="}) {
                 w->AddEntry(line);
             }
             w->SelectEntry(0);
             // Set after SelectEntry, so these texts, not those of the selected entry, have the
             // last word on what is pictured.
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
             // The flag is reached through a reference and lives outside the window, so it is
             // cleared before progress is shown.
             RetrievalCancelled() = false;
             w->ShowProgress({true, 3407872, 0});
             // 1277952 of 3407872 is 0.375, which pictures the retrieval partly done.
             w->ShowProgress({false, 3407872, 1277952});
             return w;
         }},
        {QStringLiteral("app_help_window"),
         [] {
             auto w = std::make_unique<THelpWindow>();
             EXPECT_TRUE(w->LoadHelpFile(QStringLiteral(KESTRINE_BUILT_HELP_FILE)));
             QHelpContentModel* contents = w->Engine()->contentModel();
             // QHelpEngine fills its contents in the background. qWait keeps events running
             // meanwhile, for at most 200 waits of 10 ms, about 2 seconds; after that the picture
             // is taken anyway.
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

}  // namespace
}  // namespace kestrine

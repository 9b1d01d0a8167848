// Start-up: the windows made in order, the splash shown on top for 2000 ms of the tick counter
// while events are handled, then released; the help command of the main menu and its close.
#include "app/about_box.h"
#include "app/detail_display.h"
#include "app/help_manager.h"
#include "app/help_window.h"
#include "app/main_menu.h"
#include "app/program.h"
#include "app/splash.h"
#include "broker/carrowin.h"
#include "broker/user_interface.h"
#include "broker/widgets/app_front.h"
#include "signon/network/qt_token_transport.h"
#include "signon/signon_windows.h"
#include "signon/token_sign_on.h"
#include "signon/widgets/connect_to_form.h"
#include "tests/app/app_fixture.h"

#include <QAction>
#include <QApplication>
#include <QHelpEngine>
#include <QMainWindow>
#include <QProcess>

namespace kestrine::test {
namespace {

TfrmOrvaneSplash* ShownSplash() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* splash = qobject_cast<TfrmOrvaneSplash*>(w); splash && splash->isVisible()) {
            return splash;
        }
    }
    return nullptr;
}

TEST(Splash, WaitsForTheTicksAcrossTheCounterWrap) {
    struct Case {
        std::uint32_t Start;
        std::uint32_t Step;
        int Checks;  // events handled between the checks
    };
    const Case cases[] = {
        {1000, 250, 8},
        {0xFFFFFF00u, 250, 8},  // the counter wraps during the wait
        {5, 2000, 1},
        {5, 3000, 1},
    };
    for (const Case& c : cases) {
        std::uint32_t now = c.Start;
        int processed = 0;
        WaitSince(
            c.Start, kSplashMilliseconds, [&] { return now; },
            [&] {
                ++processed;
                now += c.Step;
            });
        EXPECT_EQ(processed, c.Checks) << c.Start << " " << c.Step;
        EXPECT_GE(static_cast<std::uint32_t>(now - c.Start), kSplashMilliseconds);
    }
}

TEST(Splash, ShownOnTopWhileWaitingThenReleased) {
    TfrmMainMenu menu;
    menu.show();
    std::uint32_t now = 40000;
    std::vector<std::uint32_t> ticksWhileShown;
    bool onTop = true;
    ShowSplash([&] { return now; },
               [&] {
                   QApplication::processEvents();
                   if (TfrmOrvaneSplash* splash = ShownSplash()) {
                       ticksWhileShown.push_back(now);
                       onTop &= splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                       EXPECT_EQ(splash->size(), QSize(450, 250));
                       EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
                   }
                   now += 100;
               });
    EXPECT_EQ(ticksWhileShown.size(), 20u);
    EXPECT_EQ(ticksWhileShown.front(), 40000u);
    EXPECT_EQ(ticksWhileShown.back(), 41900u);
    EXPECT_TRUE(onTop);
    QApplication::processEvents();
    EXPECT_EQ(ShownSplash(), nullptr);
}

// On an X server (the desktop test of program_arguments_test.cpp runs this with
// KESTRINE_SPLASH_DESKTOP set): a key pressed while the splash waits is not handled inside the
// wait, which ends at its time; the key then reaches the main window.
TEST(SplashOnDesktop, AKeyPressedDuringTheWaitWaitsForTheMainWindow) {
    if (std::getenv("KESTRINE_SPLASH_DESKTOP") == nullptr) {
        GTEST_SKIP() << "runs on the desktop of DesktopProgram.TheSplashLeavesKeysForTheMainMenu";
    }
    TDialogAnswers::SetScripted(false);
    QMainWindow menu;
    menu.setWindowTitle(QStringLiteral("Main"));
    int signOns = 0;
    QAction* signOn = menu.addAction(QStringLiteral("Sign-On"));
    signOn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QObject::connect(signOn, &QAction::triggered, [&] { ++signOns; });
    menu.show();
    QApplication::setActiveWindow(&menu);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&menu));

    std::uint32_t now = 7000;
    int checks = 0;
    int handledInTheWait = 0;
    ShowSplash([&] { return now; },
               [&] {
                   if (checks == 0) {
                       // The X server has the key once xdotool has ended.
                       QProcess::execute(QStringLiteral("xdotool"),
                                         {QStringLiteral("key"), QStringLiteral("ctrl+s")});
                   }
                   ProcessEventsBriefly();
                   handledInTheWait += signOns;
                   // Some real time for the key to reach us, then the scripted end of the wait.
                   if (++checks == 50) {
                       now += kSplashMilliseconds;
                   }
               });
    EXPECT_EQ(checks, 50);
    EXPECT_EQ(handledInTheWait, 0);
    EXPECT_EQ(ShownSplash(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return signOns == 1; }, 5000));
    TDialogAnswers::SetScripted(true);
}

// A dialog that cannot be resized has no minimise or maximise button either.
TEST(FixedSizeDialogs, HaveNoMinimiseOrMaximiseButtons) {
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<TdlgAbout>());
    dialogs.push_back(std::make_unique<TrpcConfig>());
    dialogs.push_back(std::make_unique<TfrmAddServer>());
    dialogs.push_back(std::make_unique<TfrmHelpProgress>());
    for (const auto& d : dialogs) {
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        EXPECT_EQ(d->minimumSize(), d->maximumSize()) << d->windowTitle().toStdString();
        EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowMinimizeButtonHint))
            << d->windowTitle().toStdString();
        EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowMaximizeButtonHint))
            << d->windowTitle().toStdString();
        d->close();
    }
}

// The program's start-up replaces every default of the core: a handler it forgets leaves a
// feature dead in the shipped program while tests that install it themselves pass.
TEST(ProgramHandlers, InstalledTogetherAndTheHelpWindowOpens) {
    ProcessStateScope state;
    TempSettings settings;
    const std::filesystem::path built = KESTRINE_BUILT_HELP_FILE;
    ::setenv("XDG_CACHE_HOME", (settings.Folder() / "cache").c_str(), 1);
    SetProgramFolder(built.parent_path());
    SetApplicationHelpFile(QString::fromStdString(built.string()));

    TQtUserInterface ui;
    InstallProgramHandlers(ui);
    EXPECT_EQ(&UserInterface(), static_cast<TUserInterface*>(&ui));
    EXPECT_EQ(&SignonUserInterface(), static_cast<TSignonUserInterface*>(&ui));
    const TConnectHooks& connect = ConnectHooks();
    EXPECT_TRUE(connect.SignOn);
    EXPECT_TRUE(connect.ReadTunnelSwitches);
    EXPECT_TRUE(connect.StartTunnel);
    EXPECT_TRUE(connect.TunnelRunning);
    EXPECT_TRUE(connect.TerminateTunnel);
    EXPECT_TRUE(SignOnHooks().RequestNerraToken);
    EXPECT_TRUE(SignOnHooks().BindIdentity);
    EXPECT_NE(dynamic_cast<TQtTokenTransport*>(TokenTransport()), nullptr);

    ApplicationHelpCommand(kHelpContents);
    THelpWindow* help = OpenHelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->CurrentUrl().fileName(), QStringLiteral("index.html"));
    ApplicationHelpCommand(kHelpQuit);
    QApplication::processEvents();
    EXPECT_EQ(OpenHelpWindow(), nullptr);

    // Taken out at the end: help commands reach no window any more.
    RemoveProgramHandlers();
    ApplicationHelpCommand(kHelpContents);
    EXPECT_EQ(OpenHelpWindow(), nullptr);
    ::unsetenv("XDG_CACHE_HOME");
}

class Startup : public AppTest {};

// Connect To's own buttons, for a window shown on its own.
class TNoActions : public TrpcConfigActions {
  public:
    void cboServerClick() override {}
    void btnOkClick() override {}
    void butCancelClick() override {}
    void btnNewClick() override {}
};

TEST_F(Startup, MainMenuShownFirstAboutBoxHidden) {
    TAppWindows windows = CreateAppWindows();
    ASSERT_NE(windows.MainMenu, nullptr);
    ASSERT_NE(windows.About, nullptr);
    EXPECT_TRUE(windows.MainMenu->isVisible());
    EXPECT_FALSE(windows.About->isVisible());
    EXPECT_EQ(windows.About->parentWidget(), windows.MainMenu.get());
    EXPECT_EQ(windows.DataTool->parentWidget(), windows.MainMenu.get());
}

// F1 prepares the help file and opens the contents; closing the main menu closes the help.
TEST_F(Startup, HelpFromTheMainMenuAndClosedWithIt) {
    const std::filesystem::path built = KESTRINE_BUILT_HELP_FILE;
    ::setenv("XDG_CACHE_HOME", (Settings.Folder() / "cache").c_str(), 1);
    SetProgramFolder(built.parent_path());
    InstallProgramHandlers(Ui);
    {
        TfrmMainMenu menu;
        menu.show();
        QApplication::setActiveWindow(&menu);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&menu));
        QTest::keyClick(&menu, Qt::Key_F1);
        EXPECT_EQ(ApplicationHelpFile().toStdString(), built.string());
        ASSERT_NE(OpenHelpWindow(), nullptr);
        EXPECT_TRUE(OpenHelpWindow()->isVisible());
        EXPECT_EQ(OpenHelpWindow()->CurrentUrl().fileName(), QStringLiteral("index.html"));
        menu.close();
        QApplication::processEvents();
        EXPECT_EQ(OpenHelpWindow(), nullptr);
    }

    // Help in Connect To opens the Connect To page, above the window that asked.
    TDialogAnswers::QueueModalStep([](QDialog& d) {
        auto& w = dynamic_cast<TrpcConfig&>(d);
        QTest::mouseClick(w.btnHelp, Qt::LeftButton);
        THelpWindow* help = OpenHelpWindow();
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->CurrentUrl().fileName(), QStringLiteral("connect_to.html"));
        EXPECT_EQ(help->parentWidget(), &w);
        QTest::mouseClick(w.btnCancel, Qt::LeftButton);
    });
    TrpcConfig connectTo;
    TNoActions none;
    connectTo.ShowModal(none);
    RemoveProgramHandlers();
    ::unsetenv("XDG_CACHE_HOME");
}

// The detail display's F1 prepares the same help file itself: it may be the first help asked for.
TEST_F(Startup, HelpFromTheDetailDisplay) {
    const std::filesystem::path built = KESTRINE_BUILT_HELP_FILE;
    ::setenv("XDG_CACHE_HOME", (Settings.Folder() / "cache").c_str(), 1);
    SetProgramFolder(built.parent_path());
    InstallProgramHandlers(Ui);
    {
        TCarrowin broker;
        TfrmDataTool display(broker);
        display.show();
        display.mnuItemContents->trigger();
        EXPECT_EQ(ApplicationHelpFile().toStdString(), built.string());
        ASSERT_NE(OpenHelpWindow(), nullptr);
        EXPECT_EQ(OpenHelpWindow()->CurrentUrl().fileName(), QStringLiteral("index.html"));
        ApplicationHelpCommand(kHelpQuit);
        QApplication::processEvents();
        EXPECT_EQ(OpenHelpWindow(), nullptr);
    }
    RemoveProgramHandlers();
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace kestrine::test

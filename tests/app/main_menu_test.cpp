// The main menu driven with real input: sign-on against the simulated server, the detail
// display's gating, the About box, the layout and the shortcuts.
#include "app/main_menu.h"
#include "app/about_box.h"
#include "broker/cipher.h"
#include "tests/app/app_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

namespace kestrine::test {
namespace {

// Compared whole against the message shown. The adjacent literals join into one string, so the
// space that ends each piece counts: dropping one fails all three tests that use this text.
const QString kNotice = QStringLiteral(
    "The displayed information may contain vendor, patient, or employee "
    "individually-identifiable information requiring appropriate measures be taken to secure "
    "the information and ensure confidentiality. I understand the need to protect this "
    "information.");

// Gives each test its own menu, already shown and active, with the About box and the terminate
// hook attached. Tests first queue the answers and typed codes, then click or press keys, and last
// read what was shown. The queueing has to come first because a click or key press returns when
// the menu's handler is done, modal windows included.
class MainMenu : public AppTest {
  protected:
    // The terminate hook counts instead of ending anything, so a test can go on after the menu
    // asks for the program's end. The check at the end is an EXPECT because googletest's ASSERT
    // macros return from the function, which a constructor does not allow.
    MainMenu() {
        Menu.SetTerminate([this] { ++Terminated; });
        Menu.SetAboutBox(&About);
        Menu.show();
        // Qt delivers a window's shortcuts while that window is active, so the tests that press
        // Ctrl+S, Ctrl+L or Ctrl+A depend on this and on the wait after it.
        QApplication::setActiveWindow(&Menu);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Menu));
    }

    // Signs the plain demo user on through the Sign-On button.
    void SignOnAsPlainUser() {
        // Writes the server entry and prepares the codes before the click, since the whole sign-on
        // runs inside it.
        OneServer();
        TypePlainUser();
        QTest::mouseClick(Menu.btnSignOn, Qt::LeftButton);
        // A failure here returns from this helper but not from the test that called it, which then
        // carries on unconnected and with the messages not reset.
        ASSERT_TRUE(Menu.brkrRPC.Connected()) << Menu.brkrRPC.CarrowinError();
        // Drops what the sign-on showed, so that callers can count messages from zero and take
        // index 0 as the first of their own.
        TDialogAnswers::Reset();
    }

    // Must stay ahead of About. Members are destroyed in reverse order, so the box goes first and
    // takes itself off its parent's child list; the other way round the menu would delete a member
    // object.
    TfrmMainMenu Menu;
    TdlgAbout About{&Menu};
    // How often the menu has called its terminate hook.
    int Terminated = 0;
};

TEST_F(MainMenu, LayoutMenuAndBrokerAsLaidOut) {
    EXPECT_EQ(Menu.windowTitle(), QStringLiteral("Kestrine"));
    EXPECT_EQ(Menu.centralWidget()->size(), QSize(713, 497));
    struct Control {
        QPushButton* Button;
        QRect Geometry;
        QString Text;
        QString Hint;
        bool Visible;
    };
    // The designed rectangles, in the coordinates of the button's parent. Two of the buttons are
    // expected to exist but stay hidden, and the Help button's null hint compares equal to an
    // empty tooltip.
    const Control controls[] = {
        {Menu.btnSignOn, QRect(312, 80, 145, 25), QStringLiteral("ORVANE &Sign-On"),
         QStringLiteral("Press to Sign On To Orvane"), true},
        {Menu.btnDisplayGrid, QRect(288, 344, 209, 41), QStringLiteral("&Logistics Detail Display"),
         QStringLiteral("Press to open Logistics Detail Display screen"), true},
        {Menu.btnExitBtn, QRect(352, 400, 75, 25), QStringLiteral("E&xit"),
         QStringLiteral("Press to Exit"), false},
        {Menu.btnHelp, QRect(592, 40, 75, 25), QStringLiteral("&Help"), QString(), false},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.Text.toStdString());
        // As laid out; a font that makes the caption wider widens the button about its centre.
        const QRect g = c.Button->geometry();
        EXPECT_EQ(g.top(), c.Geometry.top());
        EXPECT_EQ(g.height(), c.Geometry.height());
        // One pixel of slack for integer centres. A caption needing 160 pixels in the first
        // button's 145 would put it at 304 to 463 or 305 to 464, with centre 383 or 384 against
        // the designed 384.
        EXPECT_LE(std::abs(g.center().x() - c.Geometry.center().x()), 1);
        // The designed width is a minimum: the button takes its size hint when that is larger, and
        // does not shrink when it is smaller.
        EXPECT_EQ(g.width(), std::max(c.Geometry.width(), c.Button->sizeHint().width()));
        EXPECT_EQ(c.Button->text(), c.Text);
        EXPECT_EQ(c.Button->toolTip(), c.Hint);
        // isVisible() is true for a child when its window is shown too, so this relies on the
        // constructor's show().
        EXPECT_EQ(c.Button->isVisible(), c.Visible);
    }
    EXPECT_EQ(Menu.btnSignOn->font().family(), QStringLiteral("Georgia"));
    EXPECT_EQ(Menu.btnDisplayGrid->font().pointSize(), 12);
    EXPECT_FALSE(Menu.btnDisplayGrid->icon().isNull());
    EXPECT_EQ(Menu.imgImage1->geometry(), QRect(336, 176, 97, 97));
    EXPECT_FALSE(Menu.imgImage1->pixmap().isNull());
    EXPECT_EQ(Menu.centralWidget()->palette().color(QPalette::Window), QColor(Qt::white));

    struct Item {
        QAction* Action;
        QString Text;
        QKeySequence Shortcut;
    };
    // An empty key sequence stands for an action without a shortcut. The texts include the
    // ampersand that marks the mnemonic letter.
    const Item items[] = {
        {Menu.mnuSignOn, QStringLiteral("ORVANE &Sign-On"), QKeySequence(QStringLiteral("Ctrl+S"))},
        {Menu.mnuDisplayGrid, QStringLiteral("&Logistics Detail Display"),
         QKeySequence(QStringLiteral("Ctrl+L"))},
        {Menu.mnuClose, QStringLiteral("Close"), QKeySequence()},
        {Menu.mnuContents, QStringLiteral("Contents and Help"), QKeySequence(QStringLiteral("F1"))},
        {Menu.mnuItemAbout, QStringLiteral("&About"), QKeySequence(QStringLiteral("Ctrl+A"))},
    };
    for (const Item& item : items) {
        EXPECT_EQ(item.Action->text(), item.Text);
        EXPECT_EQ(item.Action->shortcut(), item.Shortcut) << item.Text.toStdString();
    }
    const QList<QAction*> menus = Menu.menuBar()->actions();
    // Fatal, as the indexing below would run past the end of a shorter list.
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Help"));
    const QList<QAction*> file = menus[0]->menu()->actions();
    // actions() lists separators as well, so the four entries are three commands and the separator
    // at index 2.
    ASSERT_EQ(file.size(), 4);
    EXPECT_TRUE(file[2]->isSeparator());
    EXPECT_EQ(Menu.mnuClose->toolTip(), QStringLiteral("Exit"));

    // The broker's settings before any sign-on. The server name and port are starting values,
    // which a sign-on replaces with those of the chosen entry.
    const TCarrowin& b = Menu.brkrRPC;
    EXPECT_TRUE(b.ClearParameters());
    EXPECT_TRUE(b.ClearResults());
    EXPECT_FALSE(b.Connected());
    EXPECT_EQ(b.ListenerPort(), 9200);
    EXPECT_EQ(b.RpcVersion(), "0");
    EXPECT_EQ(b.Server(), "BROKERSERVER");
    EXPECT_TRUE(b.TrevanLogIn());
    EXPECT_EQ(b.LogIn().Mode(), lmAVCodes);
    EXPECT_FALSE(b.LogIn().PromptDivision());
    EXPECT_EQ(b.UseSecureConnection(), secureNone);
    EXPECT_FALSE(b.SSHHide());
}

// Signs on by shortcut instead of through the helper, so the caption, the broker's state and the
// server's own record of requests can be checked straight after the first sign-on.
TEST_F(MainMenu, SignOnSetsServerPortLimitCaptionAndContext) {
    OneServer();
    TypePlainUser();
    QTest::keyClick(&Menu, Qt::Key_S, Qt::ControlModifier);

    const TCarrowin& b = Menu.brkrRPC;
    ASSERT_TRUE(b.Connected()) << b.CarrowinError();
    EXPECT_EQ(b.Server(), "127.0.0.1");
    EXPECT_EQ(b.ListenerPort(), Sim.Port());
    EXPECT_EQ(b.RPCTimeLimit(), 120);
    EXPECT_EQ(Menu.windowTitle(), QStringLiteral("Kestrine - 127.0.0.1"));
    EXPECT_EQ(b.CurrentContext(), "KWYHL GUI");
    EXPECT_EQ(b.User().DUZ(), "101");
    // The single entry is taken without the Connect To window.
    EXPECT_EQ(ServerWindows.Created, 1);
    // Checked on the server's side as well: the context name travels encoded, so the last
    // request's parameter is decoded before comparing. The emptiness check guards back().
    const auto contexts = Sim->Requests("ZNV CREATE CONTEXT");
    ASSERT_FALSE(contexts.empty());
    EXPECT_EQ(CipherDecode(contexts.back().Params.at(0).Value), "KWYHL GUI");
}

// With several entries the Connect To window is asked, after the disconnect and the caption.
TEST_F(MainMenu, ServerIsAskedForAfterDisconnectingAndClearingTheBroker) {
    SignOnAsPlainUser();
    // Adds a second entry beside the one OneServer wrote, which is what makes the menu ask for a
    // server at the next sign-on.
    WriteRegistryString(RegistryRoot::CurrentUser, kServersKey, "localhost,1", "");
    // Each default differs from the value expected below, so the test fails if the scripted step
    // does not run.
    struct Seen {
        bool Connected = true;
        std::string Server = "?";
        int Port = -1;
        QString Caption;
        std::vector<std::string> Entries;
    } seen;
    // Runs while the Connect To window is up, that is between the disconnect and the new
    // connection, and copies the state at that moment. By the time the click returns the broker is
    // connected again and the caption replaced.
    ServerWindows.Steps.push_back([&](TScriptedConnectTo& w, TrpcConfigActions& a) {
        seen = {Menu.brkrRPC.Connected(), Menu.brkrRPC.Server(), Menu.brkrRPC.ListenerPort(),
                Menu.windowTitle(), w.Entries};
        w.SelectEntry(0);
        a.cboServerClick();
        a.btnOkClick();
    });
    // Answers the log-off confirmation, which comes up because the first sign-on is still
    // connected.
    TDialogAnswers::QueueMessageAnswer(QMessageBox::Ok);
    TypePlainUser();
    QTest::mouseClick(Menu.btnSignOn, Qt::LeftButton);

    EXPECT_FALSE(seen.Connected);
    EXPECT_EQ(seen.Server, "");
    EXPECT_EQ(seen.Port, 0);
    EXPECT_EQ(seen.Caption, QStringLiteral("   You are not logged on . . ."));
    EXPECT_EQ(seen.Entries.size(), 2u);
    // Exactly one message: the confirmation. Those of the first sign-on were cleared by the
    // helper.
    ASSERT_EQ(TDialogAnswers::ShownMessages().size(), 1u);
    const TShownMessage& confirm = TDialogAnswers::ShownMessages()[0];
    EXPECT_EQ(
        confirm.Text,
        QStringLiteral("You are About to Log Off and Log On Again, Do you want to Continue?"));
    EXPECT_EQ(confirm.Caption, QStringLiteral("Currently Logged On"));
    EXPECT_EQ(confirm.Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(Menu.brkrRPC.Connected());
    EXPECT_EQ(Menu.windowTitle(), QStringLiteral("Kestrine - 127.0.0.1"));
}

TEST_F(MainMenu, CancellingTheConfirmationLeavesTheConnection) {
    SignOnAsPlainUser();
    // The socket and the number of requests are noted before the click. Both unchanged afterwards
    // show that the old connection was kept, not dropped and made anew.
    const TSocket socket = Menu.brkrRPC.Socket();
    const std::size_t requests = Sim->Requests().size();
    TDialogAnswers::QueueMessageAnswer(QMessageBox::Cancel);
    QTest::mouseClick(Menu.btnSignOn, Qt::LeftButton);
    EXPECT_TRUE(Menu.brkrRPC.Connected());
    EXPECT_EQ(Menu.brkrRPC.Socket(), socket);
    EXPECT_EQ(Sim->Requests().size(), requests);
    // The one window object is from the first sign-on; the cancelled attempt did not get as far as
    // making another.
    EXPECT_EQ(ServerWindows.Created, 1);
    EXPECT_EQ(Menu.windowTitle(), QStringLiteral("Kestrine - 127.0.0.1"));
}

// Confirmed while signed on, then the server choice cancelled: disconnected first, then the
// program ends with the message naming the (empty) server.
TEST_F(MainMenu, CancelledServerChoiceEndsTheProgram) {
    SignOnAsPlainUser();
    WriteRegistryString(RegistryRoot::CurrentUser, kServersKey, "localhost,1", "");
    // Starts true so that the check below also fails when the server choice is not reached.
    bool connectedWhenAsked = true;
    ServerWindows.Steps.push_back([&](TScriptedConnectTo&, TrpcConfigActions& a) {
        connectedWhenAsked = Menu.brkrRPC.Connected();
        a.butCancelClick();
    });
    TDialogAnswers::QueueMessageAnswer(QMessageBox::Ok);
    QTest::mouseClick(Menu.btnSignOn, Qt::LeftButton);

    EXPECT_FALSE(connectedWhenAsked);
    EXPECT_EQ(Terminated, 1);
    // Index 0 is the log-off confirmation and index 1 the closing message. The server name in the
    // latter is empty because the disconnect has already cleared it.
    ASSERT_EQ(TDialogAnswers::ShownMessages().size(), 2u);
    const TShownMessage& bye = TDialogAnswers::ShownMessages()[1];
    EXPECT_EQ(bye.Text,
              QStringLiteral("Connection to Broker Server: \r\nCanceled.  Exiting Application"));
    EXPECT_EQ(bye.Caption, QApplication::applicationDisplayName());
    EXPECT_EQ(bye.Buttons, QMessageBox::Ok);
    EXPECT_FALSE(Menu.brkrRPC.Connected());
}

// A sign-on that fails shows the broker's error, keeps the caption and leaves the detail
// display unreachable; a later sign-on opens the way.
TEST_F(MainMenu, FailedSignOnLeavesCaptionAndGatesTheDetailDisplay) {
    struct Case {
        const char* Name;
        std::string Port;  // "" the simulator's
        bool TypeWrongCodes;
        QString ErrorPart;
    };
    // One failure comes from the server refusing the codes, the other from converting the port
    // before anything is sent. Both run on the same menu, so the second starts from what the first
    // left behind.
    const Case cases[] = {
        {"wrong codes", "", true, QStringLiteral("Sign-on was not completed.")},
        {"port not a number", "92x0", false, QStringLiteral("'92x0' is not a valid integer value")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDialogAnswers::Reset();
        // Without this the refused sign-on's requests would still be there when the second case
        // expects none.
        Sim->ClearRequests();
        OneServer(c.Port);
        if (c.TypeWrongCodes) {
            // The sign-on window shows the refusal and stays up; the user then closes it.
            TypeCodes("DEMO1PAT", "WRONGCODE9");
        }
        QTest::mouseClick(Menu.btnSignOn, Qt::LeftButton);
        EXPECT_FALSE(Menu.brkrRPC.Connected());
        EXPECT_EQ(Menu.windowTitle(), QStringLiteral("   You are not logged on . . ."));
        // The broker's error is the last thing shown.
        ASSERT_FALSE(TDialogAnswers::ShownMessages().empty());
        const TShownMessage& error = TDialogAnswers::ShownMessages().back();
        EXPECT_EQ(error.Icon, QMessageBox::Critical);
        EXPECT_TRUE(error.Text.contains(c.ErrorPart)) << error.Text.toStdString();
        // The bad port must stop the sign-on before the server hears of it.
        if (!c.TypeWrongCodes) {
            EXPECT_TRUE(Sim->Requests().empty());
        }

        // Clears the sign-on error, so the list compared below holds just what the detail
        // display's button shows.
        TDialogAnswers::Reset();
        QTest::mouseClick(Menu.btnDisplayGrid, Qt::LeftButton);
        EXPECT_EQ(ShownTexts(), std::vector<QString>{QStringLiteral("Please Sign On first")});
    }
    TDialogAnswers::Reset();
    SignOnAsPlainUser();
    // Cancelling the notice is enough here: that it appears at all shows the gate is open.
    TDialogAnswers::QueueMessageAnswer(QMessageBox::Cancel);
    QTest::mouseClick(Menu.btnDisplayGrid, Qt::LeftButton);
    EXPECT_EQ(ShownTexts(), std::vector<QString>{kNotice});
}

TEST_F(MainMenu, DetailDisplayAsksForSignOnThenTheNotice) {
    QTest::keyClick(&Menu, Qt::Key_L, Qt::ControlModifier);
    ASSERT_EQ(TDialogAnswers::ShownMessages().size(), 1u);
    const TShownMessage& first = TDialogAnswers::ShownMessages()[0];
    EXPECT_EQ(first.Text, QStringLiteral("Please Sign On first"));
    EXPECT_EQ(first.Caption, QStringLiteral("Not Logged On"));
    EXPECT_EQ(first.Buttons, QMessageBox::Ok);

    SignOnAsPlainUser();
    // Asks twice on one connection. The notice must come up again the second time, whatever was
    // answered the first.
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
        TDialogAnswers::Reset();
        TDialogAnswers::QueueMessageAnswer(answer);
        QTest::mouseClick(Menu.btnDisplayGrid, Qt::LeftButton);
        ASSERT_EQ(TDialogAnswers::ShownMessages().size(), 1u);
        const TShownMessage& notice = TDialogAnswers::ShownMessages()[0];
        EXPECT_EQ(notice.Text, kNotice);
        EXPECT_EQ(notice.Caption,
                  QStringLiteral("Users must ensure the confidentiality of this information"));
        EXPECT_EQ(notice.Buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_TRUE(TDialogAnswers::ShownWindows().empty());
    }
}

// A user without the program's context is told so at sign-on, and again instead of the notice
// when asking for the detail display; a user with it then gets the notice.
TEST_F(MainMenu, AUserWithoutTheProgramsContextIsToldSoAndKeptFromTheDisplay) {
    const QString refused = QString::fromLatin1(kContextRefusedText);
    OneServer();
    TypeCodes("DEMO4NOE", "NOEVERIFY4");
    QTest::keyClick(&Menu, Qt::Key_S, Qt::ControlModifier);
    // The refusal concerns the context alone: the user stays connected, so the display has to be
    // held back by something other than the connection check.
    ASSERT_TRUE(Menu.brkrRPC.Connected()) << Menu.brkrRPC.CarrowinError();
    ASSERT_FALSE(TDialogAnswers::ShownMessages().empty());
    const TShownMessage& told = TDialogAnswers::ShownMessages().back();
    EXPECT_EQ(told.Text, refused);
    EXPECT_EQ(told.Caption, QString::fromLatin1(kContextRefusedCaption));

    TDialogAnswers::Reset();
    QTest::keyClick(&Menu, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(ShownTexts(), std::vector<QString>{refused});
    EXPECT_TRUE(TDialogAnswers::ShownWindows().empty());

    TDialogAnswers::Reset();
    TDialogAnswers::QueueMessageAnswer(QMessageBox::Ok);  // log off and on again
    SignOnAsPlainUser();
    TDialogAnswers::QueueMessageAnswer(QMessageBox::Cancel);
    QTest::keyClick(&Menu, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(ShownTexts(), std::vector<QString>{kNotice});
}

// A connection through the secure tunnel: the broker's mark stays on the signed-on caption
// and goes with the disconnect.
TEST_F(MainMenu, TheSignedOnCaptionKeepsTheTunnelsMark) {
    // Makes the broker take its connection for a tunnelled one with no tunnel running; ending it
    // is stubbed out as there is nothing to end. Both must be set before the sign-on that builds
    // the caption.
    ConnectHooks().TunnelRunning = [](const TCarrowin&) { return true; };
    ConnectHooks().TerminateTunnel = [](TCarrowin&, int) {};
    SignOnAsPlainUser();
    EXPECT_EQ(Menu.windowTitle().toStdString(), "Kestrine - 127.0.0.1 (SSH Secure connection)");
    // Disconnects at the broker, not through the Sign-On button, so the mark goes but the server's
    // name stays in the caption.
    Menu.brkrRPC.SetConnected(false);
    EXPECT_EQ(Menu.windowTitle().toStdString(), "Kestrine - 127.0.0.1");
}

TEST_F(MainMenu, AboutBoxFromTheHelpMenu) {
    bool shownModal = false;
    // Queued before the key press, which does not return until the modal box is closed; the click
    // on OK inside this step is what closes it. The address comparison proves that the box given
    // to SetAboutBox is the one shown.
    TDialogAnswers::QueueModalStep([&](QDialog& d) {
        shownModal = d.isModal() && &d == &About;
        QTest::mouseClick(About.btnOK, Qt::LeftButton);
    });
    QTest::keyClick(&Menu, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(shownModal);
    EXPECT_EQ(About.result(), QDialog::Accepted);
    EXPECT_FALSE(About.isVisible());
    EXPECT_EQ(
        TDialogAnswers::ShownWindows(),
        std::vector<QString>{QStringLiteral("About Kestrine Version 5.1.207.1 Brennic Patch 207")});

    EXPECT_EQ(About.size(), QSize(491, 212));
    EXPECT_EQ(About.imgLogo->geometry(), QRect(8, 8, 49, 41));
    EXPECT_EQ(About.lblTitle->text(), QStringLiteral("Kestrine"));
    EXPECT_EQ(About.lblVersion->text(), QStringLiteral("Version 5.1.207 (Brennic Patch 207)"));
    EXPECT_EQ(About.lblDate->text(), QStringLiteral("Compiled: June 2018"));
    EXPECT_EQ(About.lblPatchName->text(), QStringLiteral("KWY*5.1*207"));
    // The five labels share a left edge and stand 16 pixels apart, at 8, 24, 40, 56 and 72.
    int top = 8;
    for (QLabel* label : {About.lblTitle, About.lblOrganisation, About.lblVersion, About.lblDate,
                          About.lblPatchName}) {
        EXPECT_EQ(label->pos(), QPoint(72, top)) << label->text().toStdString();
        top += 16;
    }
    EXPECT_EQ(About.bvlWarn->geometry(), QRect(24, 88, 313, 57));
    // The label reaches below its frame: it ends at row 160, the frame at row 144. Its own height
    // is therefore no measure of the room for text, which the next test works out.
    EXPECT_EQ(About.lblWarn->geometry(), QRect(31, 97, 286, 64));
    EXPECT_TRUE(About.lblWarn->wordWrap());
    EXPECT_TRUE(About.btnOK->isDefault());
    EXPECT_EQ(About.btnOK->geometry(), QRect(143, 164, 75, 25));
    EXPECT_FALSE(About.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(About.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

// The warning keeps its place whatever the font; a larger font is made smaller only as far as
// every line then shows inside the frame.
TEST(AboutBox, WarningShowsEveryLineInsideItsFrame) {
    // The application font is shared by the whole process, so it is put back at the end for the
    // tests that follow.
    const QFont original = QApplication::font();
    for (const qreal points : {7.0, 9.0, 12.0, 16.0, 24.0}) {
        QFont font = original;
        font.setPointSizeF(points);
        // Set before the box is built, so that its constructor already works with this font.
        QApplication::setFont(font);
        TdlgAbout about;
        QLabel& warn = *about.lblWarn;
        EXPECT_EQ(warn.geometry(), QRect(31, 97, 286, 64)) << points;
        // Last pixel row inside the frame's border, hence the + 1 when it is turned into a height.
        // With a border of one pixel it is 88 + 55 = 143, and the room is 143 - 97 + 1 = 47, less
        // than the label's 64.
        const int frameInside = about.bvlWarn->y() + about.bvlWarn->contentsRect().bottom();
        const int room = std::min(warn.height(), frameInside - warn.y() + 1);
        EXPECT_EQ(about.WarningRoom(), room) << points;
        EXPECT_LE(warn.heightForWidth(warn.width()), room) << points;
        // The warning is designed at 85% of the box's font, 10.2 points for a 12 point font. It
        // may be smaller than that but not larger.
        const qreal designed = about.font().pointSizeF() * 0.85;
        EXPECT_LE(warn.font().pointSizeF(), designed) << points;
        // When the font was reduced, the same text half a point larger must overflow the room,
        // which shows it was not reduced further than needed. The trial label needs word wrap too,
        // or its height would not be that of the wrapped text.
        if (warn.font().pointSizeF() < designed) {
            QLabel larger(warn.text());
            larger.setWordWrap(true);
            QFont up = warn.font();
            up.setPointSizeF(up.pointSizeF() + 0.5);
            larger.setFont(up);
            EXPECT_GT(larger.heightForWidth(warn.width()), room) << points;
        }
    }
    QApplication::setFont(original);
}

// Triggers the action directly, without opening the File menu. The window is checked to be visible
// first, so that its being hidden afterwards can be put down to the action.
TEST_F(MainMenu, CloseEndsTheMainWindow) {
    ASSERT_TRUE(Menu.isVisible());
    Menu.mnuClose->trigger();
    EXPECT_FALSE(Menu.isVisible());
}

}  // namespace
}  // namespace kestrine::test

// Renders every window at its design size; `make screenshots` writes the pictures of the
// documentation from it.
#include "broker/broker_connections.h"
#include "broker/carrowin.h"
#include "broker/widgets/dialog_answers.h"
#include "broker/widgets/err_msg.h"
#include "broker/widgets/znv_rich_edit.h"
#include "signon/widgets/radio_group.h"
#include "signon/widgets/sel_div_form.h"
#include "signon/widgets/signon_configuration.h"
#include "signon/widgets/signon_form.h"
#include "signon/widgets/signon_look.h"
#include "signon/widgets/signon_msg_form.h"
#include "signon/widgets/tunnel_prompts.h"
#include "signon/widgets/vc_edit_form.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/screenshot.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdlib>
#include <functional>

namespace kestrine {
namespace {

const std::vector<std::string> kIntro = {
    "                 O R V A N E   P U R C H A S I N G",
    "",
    "  This is a simulated Orvane server for demonstration and testing.",
    "  Use of this system is limited to authorised staff. Activity may be",
    "  monitored and recorded.",
    "",
    "  Help desk: https://help.orvane.example/signon  (ext. 4410)",
    "  Rules of use: www.orvane.example/rules",
};

// Ends every line with \r\n, the last one included: {"a", "b"} gives "a\r\nb\r\n". Empty lines are
// kept, and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& lines) {
    std::string data;
    for (const std::string& line : lines) {
        data += line + "\r\n";
    }
    return data;
}

// The windows take their text from a broker connected to the simulated server.
class Screenshots : public test::TempSettingsTest {
  protected:
    void SetUp() override {
        // 1280 pixels with normal fonts keeps the sign-on windows at their design size; narrow
        // screens or large fonts would maximise them.
        SetScreenMetricsOverride(TScreenMetrics{1280, false});
        // Reports success at once, so the broker can connect in SetUp without a user signing on.
        SetSignOnStep([](TCarrowin&) { return true; });
        // The procedures are registered before the broker connects, so the simulated server can
        // answer them from the first request on.
        Sim->RegisterProcedure("YQS INTRO MSG", [](sim::SimConnection&, const sim::SimRequest&) {
            sim::SimReply reply;
            reply.Data = Join(kIntro);
            return reply;
        });
        Sim->RegisterProcedure("ZNV CREATE CONTEXT",
                               [](sim::SimConnection&, const sim::SimRequest&) {
                                   sim::SimReply reply;
                                   reply.Data = "1";
                                   return reply;
                               });
        Broker = std::make_unique<TCarrowin>();
        // Server and port must be set before SetConnected(true), which uses them to reach the
        // simulated server on this machine.
        Broker->SetServer("127.0.0.1");
        Broker->SetListenerPort(Sim.Port());
        Broker->SetConnected(true);
    }
    void TearDown() override {
        // The broker is destroyed before the check, so a message box raised while it disconnects
        // would also be noticed.
        Broker.reset();
        EXPECT_TRUE(TDialogAnswers::ShownMessages().empty());
    }

    // Shows the window and lets it settle, as a user would first see it.
    static void Show(QWidget& window) {
        // Waiting for exposure alone is not enough: the events handled afterwards let pending
        // layout finish before sizes are read or a picture is taken.
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the broker goes before the server it talks to,
    // and FreshProcess goes last.
    test::ProcessStateScope FreshProcess;
    test::RunningSim Sim;
    std::unique_ptr<TCarrowin> Broker;

    // Renders the window as it is laid out at its current size; writes it when asked.
    static QImage Shoot(QWidget& window, const QString& name) {
        Show(window);
        // grab paints the widget itself, so the picture holds no window frame and nothing that
        // lies in front of the window.
        QImage picture = window.grab().toImage();
        EXPECT_TRUE(test::SaveScreenshot(picture, name)) << name.toStdString();
        return picture;
    }
};

TEST_F(Screenshots, EveryWindowAtItsDesignSize) {
    // Make builds the window only when its turn comes, so one window exists at a time and each
    // sees the broker as the entries before it left it.
    struct Shot {
        QString Name;
        QSize Size;
        std::function<std::unique_ptr<QWidget>()> Make;
    };
    const Shot shots[] = {
        {QStringLiteral("signon_window"), QSize(771, 546),
         [this] {
             auto w = std::make_unique<TfrmSignon>(Broker.get());
             w->SetServerLabel("ORVANE-SIM");
             w->SetVolumeLabel("VOL1");
             w->SetUCILabel("UCI1");
             w->SetPortLabel("9200");
             return w;
         }},
        {QStringLiteral("signon_notification"), QSize(712, 509),
         [this] {
             // These values stay on the shared broker for the entries that follow. They are set
             // before DescribeConnection so that its text can include them.
             Broker->SetNerraLogonName("jsmith@orvane.example");
             Broker->SetIPsecSecurity(2);
             Broker->SetIPprotocol(4);
             Broker->LogIn().SetDomainName("ORVANE.EXAMPLE");
             auto w = std::make_unique<TfrmSignonMsg>(Broker.get());
             w->DescribeConnection();
             return w;
         }},
        {QStringLiteral("signon_properties"), QSize(370, 290),
         [] {
             auto w = std::make_unique<TfrmSignonConfig>();
             w->rgWindowPosition->SetItemIndex(0);
             w->rgWindowSize->SetItemIndex(2);
             w->rgBackgroundColor->SetItemIndex(0);
             return w;
         }},
        {QStringLiteral("signon_question"), QSize(420, 130),
         [] { return std::make_unique<TfrmSignonDialog>(); }},
        {QStringLiteral("signon_division"), QSize(320, 280),
         [] {
             // The second argument repeats one of the listed divisions, so the picture shows a
             // list with that entry as the given default.
             return std::make_unique<TSelDivForm>(
                 std::vector<std::string>{"(123) WEST", "(456) EAST", "(789) NORTH"}, "(456) EAST");
         }},
        {QStringLiteral("signon_verify_code"), QSize(380, 130),
         [] {
             auto w = std::make_unique<TfrmVCEdit>();
             w->SetOldVC("OLDCODE12");
             w->LockOldVC();
             w->SetNewVC("NEWCODE12");
             return w;
         }},
        {QStringLiteral("tunnel_ssh_username"), QSize(420, 150),
         [] {
             auto w = std::make_unique<TSSHUsername>();
             w->Edit1->setText(QStringLiteral("jsmith"));
             return w;
         }},
        {QStringLiteral("tunnel_plink_password"), QSize(420, 150),
         [] {
             auto w = std::make_unique<TfPlinkPassword>();
             w->Edit1->setText(QStringLiteral("secret"));
             return w;
         }},
        {QStringLiteral("errmsg_error"), QSize(278, 126),
         [] {
             // The same three lines as in the error window's own test, where the window may grow
             // to show them without scrolling.
             auto w = std::make_unique<TfrmErrMsg>();
             w->AddLine(QStringLiteral("Error encountered."));
             w->AddLine(QStringLiteral("Function was: WSAConnectByName"));
             w->AddLine(QStringLiteral("Error was: WSAECONNREFUSED - Connection refused."));
             return w;
         }},
        {QStringLiteral("errmsg_about"), QSize(278, 126),
         [] {
             // ShowAbout runs its window modally, so the same title and version line are put here
             // on a window that Shoot can show and grab.
             auto w = std::make_unique<TfrmErrMsg>();
             w->setWindowTitle(QStringLiteral("About Carrowin"));
             w->AddLine(QStringLiteral("Carrowin Version is ZNV*1.1*65"));
             return w;
         }},
    };
    for (const Shot& shot : shots) {
        std::unique_ptr<QWidget> window = shot.Make();
        // Checked before the window is shown, as showing it may already make it taller.
        EXPECT_EQ(window->size(), shot.Size) << shot.Name.toStdString();
        QImage picture = Shoot(*window, shot.Name);
        window->close();
        // A window may only grow taller to show its whole text.
        EXPECT_EQ(window->width(), shot.Size.width()) << shot.Name.toStdString();
        EXPECT_GE(window->height(), shot.Size.height()) << shot.Name.toStdString();
        // The picture is measured in device pixels. At a ratio of 2, a window of 278 by 126 must
        // give 556 by 252.
        EXPECT_EQ(picture.size(), window->size() * picture.devicePixelRatio())
            << shot.Name.toStdString();
        EXPECT_TRUE(test::HasContent(picture)) << shot.Name.toStdString();
    }
}

// The text areas take the room a larger window gives; the bottom bands keep their height.
TEST_F(Screenshots, TextAreasGrowWithTheWindow) {
    TfrmSignon signon(Broker.get());
    Show(signon);
    // Taken after Show, since the layout gives the text area its real size only then.
    const QSize small = signon.introText->size();
    // The height of everything outside the intro panel, which must be the same after the resize.
    const int band = signon.height() - signon.pnlIntro->height();
    signon.resize(1000, 700);
    QApplication::processEvents();
    // The text area must take the whole gain: 1000 - 771 = 229 pixels in width and 700 - 546 = 154
    // in height.
    EXPECT_EQ(signon.introText->width() - small.width(), 1000 - 771);
    EXPECT_EQ(signon.introText->height() - small.height(), 700 - 546);
    EXPECT_EQ(signon.height() - signon.pnlIntro->height(), band);

    TfrmSignonMsg message(Broker.get());
    Show(message);
    EXPECT_EQ(message.pnlBottom->height(), 79);
    const int before = message.mmoMsg->height();
    // The width stays at 712 and the height grows from 509 to 609, so all 100 extra pixels must go
    // to the message text and none to the bottom panel.
    message.resize(712, 609);
    QApplication::processEvents();
    EXPECT_EQ(message.mmoMsg->height() - before, 100);
    EXPECT_EQ(message.pnlBottom->height(), 79);
}

}  // namespace
}  // namespace kestrine

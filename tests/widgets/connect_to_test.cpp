// Connect To and Add Server driven with real input through the server choice.
#include "broker/host_lookup.h"
#include "broker/name_resolver.h"
#include "broker/registry.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "platform/registry_store.h"
#include "signon/server_list.h"
#include "signon/widgets/connect_to_form.h"
#include "signon/widgets/qt_user_interface.h"
#include "tests/support/loopback_resolver.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kestrine {
namespace {

// The constructor body runs after the members are built, so Ui exists when it is registered. State
// is declared first and therefore destroyed last, after Settings and Ui.
class ConnectTo : public ::testing::Test {
  protected:
    ConnectTo() {
        SetUserInterface(&Ui);
        SetSignonUserInterface(&Ui);
        SetNameResolver(
            [](const std::string& name, const std::string& port, int family, bool canonical) {
                return test::LoopbackResolve(name == "orvane-east" ? "10.9.8.7" : "", port, family,
                                             canonical);
            });
        // Help requests are recorded as pairs of command and data, so a test can check which topic
        // was asked for.
        SetHelpHandler([this](int command, int data) { Help.push_back({command, data}); });
        // This directory shows up in the help file path that is in force while Connect To is open.
        WriteRegistryString(RegistryRoot::LocalMachine, "Software\\Orvane\\Broker", "BrokerDr",
                            "/opt/orvane");
        // A server entry is a value named "server,port" whose data is the SSH user name. One entry
        // goes to each root, so a list of two shows that both are read.
        WriteRegistryString(RegistryRoot::LocalMachine, kServersKey, "orvane-east,9300", "jdoe");
        WriteRegistryString(RegistryRoot::CurrentUser, kServersKey, "10.1.2.3,9200", "");
        // A help file set beforehand, so that a test can check it is put back once the window has
        // closed.
        SetApplicationHelpFile(QStringLiteral("Kestrine.qch"));
    }
    ~ConnectTo() override { EXPECT_EQ(TDialogAnswers::UnusedAnswers(), 0); }

    // Queues a step for the next modal window. The cast to a reference throws if that window is
    // not Connect To, so a wrong order of windows does not go unnoticed.
    static void OnConnectTo(std::function<void(TrpcConfig&)> step) {
        TDialogAnswers::QueueModalStep(
            [step = std::move(step)](QDialog& d) { step(dynamic_cast<TrpcConfig&>(d)); });
    }
    // Sends a real press and release, so a disabled button would ignore it as it does for a user.
    static void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    test::ProcessStateScope State;
    test::TempSettings Settings;
    TQtUserInterface Ui;
    std::vector<std::pair<int, int>> Help;
};

TEST_F(ConnectTo, WindowAsLaidOutAndChoosingAnEntry) {
    OnConnectTo([this](TrpcConfig& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Connect To"));
        const Qt::WindowFlags flags = w.windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        // The title bar offers no button to minimise, maximise, close or ask for help.
        for (Qt::WindowType button : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                      Qt::WindowCloseButtonHint, Qt::WindowContextHelpButtonHint}) {
            EXPECT_FALSE(flags.testFlag(button)) << button;
        }
        // Equal limits mean that the user cannot resize the window.
        EXPECT_EQ(w.minimumSize(), w.maximumSize());
        EXPECT_EQ(w.cboServer->maxVisibleItems(), 6);
        EXPECT_EQ(w.cboServer->toolTip(), QStringLiteral("Choose a Server Name"));
        EXPECT_EQ(w.cboServer->count(), 2);
        // The machine-wide entry comes first and is preselected, shown as "server,port=user". The
        // three panels below are filled from its parts, with the address coming from the resolver.
        EXPECT_EQ(w.cboServer->currentText(), QStringLiteral("orvane-east,9300=jdoe"));
        EXPECT_EQ(w.pnlPort->text(), QStringLiteral("9300"));
        EXPECT_EQ(w.pnlSSHUsername->text(), QStringLiteral("jdoe"));
        EXPECT_EQ(w.pnlAddress->text(), QStringLiteral("10.9.8.7"));
        EXPECT_TRUE(w.btnOk->isDefault());
        EXPECT_EQ(w.btnOk->text(), QStringLiteral("&OK"));
        EXPECT_EQ(w.btnCancel->text(), QStringLiteral("&Cancel"));
        EXPECT_EQ(w.btnNew->text(), QStringLiteral("&New"));
        EXPECT_EQ(w.btnHelp->text(), QStringLiteral("Help"));
        QStringList captions;
        for (QGroupBox* panel : w.findChildren<QGroupBox*>()) {
            captions << panel->title();
        }
        EXPECT_EQ(captions, (QStringList{QStringLiteral("Address:"), QStringLiteral("Port:"),
                                         QStringLiteral("SSHUsername:")}));
        // The broker directory's help file replaces Kestrine.qch only while this window is open;
        // the last check of the test sees the old one back.
        EXPECT_EQ(ApplicationHelpFile(), QStringLiteral("/opt/orvane/Mevlo.hlp"));
        Click(w.btnHelp);
        EXPECT_EQ(Help, (std::vector<std::pair<int, int>>{{kHelpContext, 4}}));

        // The arrow key moves to the second entry without opening the list, and the panels must
        // follow at once. Its user name is empty, and its numeric address is shown as it stands.
        QTest::keyClick(w.cboServer, Qt::Key_Down);
        EXPECT_EQ(w.pnlPort->text(), QStringLiteral("9200"));
        EXPECT_EQ(w.pnlSSHUsername->text(), QString());
        EXPECT_EQ(w.pnlAddress->text(), QStringLiteral("10.1.2.3"));
        Click(w.btnOk);
    });
    // user starts as "?" so that the empty result below proves it was written and not just left
    // alone.
    std::string server, port, user = "?";
    EXPECT_EQ(GetServerInfo(server, port, user), kServerChosen);
    EXPECT_EQ(server, "10.1.2.3");
    EXPECT_EQ(port, "9200");
    EXPECT_EQ(user, "");
    EXPECT_EQ(ApplicationHelpFile(), QStringLiteral("Kestrine.qch"));
}

// Two modal windows are nested here. The step for Connect To is queued first because it opens
// first; its click on New blocks until the second step has closed Add Server, and only then is OK
// clicked.
TEST_F(ConnectTo, NewServerThroughAddServer) {
    OnConnectTo([](TrpcConfig& w) {
        Click(w.btnNew);
        Click(w.btnOk);
    });
    TDialogAnswers::QueueModalStep([](QDialog& d) {
        // The cast throws if the second window to open is not Add Server.
        auto& add = dynamic_cast<TfrmAddServer&>(d);
        EXPECT_EQ(add.windowTitle(), QStringLiteral("Add Server"));
        // Above the stay-on-top Connect To window that owns it.
        ASSERT_NE(add.parentWidget(), nullptr);
        EXPECT_EQ(add.parentWidget()->windowTitle(), QStringLiteral("Connect To"));
        EXPECT_TRUE(add.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(add.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(add.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(add.edtAddress->toolTip(),
                  QStringLiteral("Enter Server Address, either as Server Name or IP Address"));
        EXPECT_EQ(add.edtPortNumber->toolTip(),
                  QStringLiteral("Enter the Port Number to use for this server"));
        QStringList captions;
        for (QLabel* l : add.findChildren<QLabel*>()) {
            captions << l->text();
        }
        EXPECT_EQ(captions,
                  (QStringList{QStringLiteral("Address:"), QStringLiteral("Port Number:"),
                               QStringLiteral("SSH Username:"), QStringLiteral("(xxxorvane)")}));
        EXPECT_EQ(add.btnOK->text(), QStringLiteral("OK"));
        EXPECT_EQ(add.btnCancel->text(), QStringLiteral("Cancel"));
        // Typed key by key, so the fields receive the text as they would from a user.
        QTest::keyClicks(add.edtAddress, QStringLiteral("orvane-west"));
        QTest::keyClicks(add.edtPortNumber, QStringLiteral("9500"));
        QTest::keyClicks(add.edtSSHusername, QStringLiteral("jdoe"));
        Click(add.btnOK);
    });
    std::string server, port, user;
    EXPECT_EQ(GetServerInfo(server, port, user), kServerChosen);
    // Connect To was confirmed without choosing an entry, so the server just added must have
    // become the selected one.
    EXPECT_EQ(server, "orvane-west");
    EXPECT_EQ(port, "9500");
    // The new server is stored for the current user, in the same form as the entries from the
    // constructor: "orvane-west,9500" with the user name as data.
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, kServersKey, "orvane-west,9500"),
              "jdoe");
    // Lists the windows in the order they opened.
    EXPECT_EQ(TDialogAnswers::ShownWindows(),
              (std::vector<QString>{QStringLiteral("Connect To"), QStringLiteral("Add Server")}));
}

TEST_F(ConnectTo, CancelInAddServerAddsNothing) {
    OnConnectTo([](TrpcConfig& w) {
        // Returns after Add Server has been cancelled, so the two checks below see the list as the
        // cancelled window left it.
        Click(w.btnNew);
        EXPECT_EQ(w.cboServer->count(), 2);
        EXPECT_EQ(w.cboServer->currentText(), QStringLiteral("orvane-east,9300=jdoe"));
        Click(w.btnOk);
    });
    TDialogAnswers::QueueModalStep([](QDialog& d) {
        auto& add = dynamic_cast<TfrmAddServer&>(d);
        QTest::keyClicks(add.edtAddress, QStringLiteral("orvane-west"));
        QTest::keyClicks(add.edtPortNumber, QStringLiteral("9500"));
        Click(add.btnCancel);
    });
    std::string server, port;
    // The form without a user name argument.
    EXPECT_EQ(GetServerInfo(server, port), kServerChosen);
    EXPECT_EQ(server, "orvane-east");
    std::vector<std::string> entries;
    ReadRegistryValueList(RegistryRoot::CurrentUser, kServersKey, entries);
    // Entries are read back as "name=data", so the empty user name leaves a trailing equals sign.
    // The server typed before Cancel must not be among them.
    EXPECT_EQ(entries, std::vector<std::string>{"10.1.2.3,9200="});
}

TEST_F(ConnectTo, CancelAndEscapeReturnTwo) {
    // The two steps are used up in order: the first pass of the loop clicks Cancel, the second
    // presses Escape.
    OnConnectTo([](TrpcConfig& w) { Click(w.btnCancel); });
    OnConnectTo([](TrpcConfig& w) { QTest::keyClick(&w, Qt::Key_Escape); });
    for (int i = 0; i < 2; ++i) {
        // Both strings start as "kept" to show that cancelling leaves the caller's server as it
        // was.
        std::string server = "kept", port = "kept";
        EXPECT_EQ(GetServerInfo(server, port), kServerCancelled) << i;
        EXPECT_EQ(server, "kept");
    }
}

}  // namespace
}  // namespace kestrine

// The sign-on windows driven with real input against the simulated server over loopback.
#include "broker/carrowin.h"
#include "broker/cipher.h"
#include "broker/process_state.h"
#include "broker/registry.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "broker/widgets/err_msg.h"
#include "broker/widgets/znv_rich_edit.h"
#include "platform/registry_store.h"
#include "signon/division.h"
#include "signon/sign_on.h"
#include "signon/widgets/qt_user_interface.h"
#include "signon/widgets/sel_div_form.h"
#include "signon/widgets/signon_form.h"
#include "signon/widgets/signon_msg_form.h"
#include "signon/widgets/signon_values.h"
#include "signon/widgets/vc_edit_form.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <map>
#include <mutex>

namespace kestrine {
namespace {

// Checks what a user sees and what the server receives during sign-on, code changes, division
// choice, keep-alive and cursor or message handling. The fixture gives the server canned replies,
// and a test may replace them before connecting. A test that expects a window first queues a step
// for it, then connects; the connect call opens the window and the step runs inside that call.
// Afterwards the test compares the recorded requests, shown windows and message texts. Steps must
// be queued in the order their windows open, and the fixture fails a test that leaves one unused.
std::string Join(const std::vector<std::string>& lines) {
    std::string data;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes in front of each line but the first, so {"a", "b"} gives "a\r\nb"
        // with nothing trailing, and an empty list gives an empty string.
        data += (i ? "\r\n" : "") + lines[i];
    }
    return data;
}

// Lines of a "YQS AV CODE" reply as the tests vary them. A first line of "0" means not signed on;
// with "1" as the second line the refusal also ends the window, and with "0" the user may try
// again. "1" as the third line forces a verify code change. The last line is the text for the
// user.
const std::vector<std::string> kSignedOn = {"42", "0", "0", "Good morning"};

// A server whose sign-on answers by the codes it receives; every other reply can be replaced.
class SignonWindows : public test::TempSettingsTest {
  protected:
    SignonWindows() {
        SetUserInterface(&Ui);
        SetSignonUserInterface(&Ui);
        InstallSignOn();
        // Fixes the screen metrics instead of taking those of the machine running the tests, since
        // some tests compare exact window sizes and positions.
        SetScreenMetricsOverride(TScreenMetrics{1280, false});
        TZNVRichEdit::SetLinkOpener([this](const QUrl& url) { Opened.append(url); });

        // The first three lines reach the sign-on window as server, volume and UCI.
        // "ORVANE.EXAMPLE" appears later in the notification window's connection line.
        Reply("YQS SIGNON SETUP",
              {"ORVANE-SIM", "VOL1", "UCI1", "", "", "0", "ORVANE.EXAMPLE", "0"});
        Reply("YQS INTRO MSG",
              {"Welcome to the simulated Orvane server.",
               "Rules of use: https://orvane.example/rules", "Authorised use only."});
        // The first line is the same "42" that a successful sign-on reply starts with, and the
        // second becomes the broker user's name.
        Reply("YQS GET USER INFO", {"42", "SMITH,JANE", "Jane Smith", "500", "Buyer"});
        Reply("ZNV GET BROKER INFO", {"180"});
        Reply("ZNV CREATE CONTEXT", {"1"});
        // The first line counts the divisions. With "0" no division window opens, so tests that
        // are not about divisions need no step for one.
        Reply("YQS DIVISION GET", {"0"});
        Reply("YQS DIVISION SET", {"1"});
        Reply("YQS CVC", {"0"});
        Reply("YQS AV HELP", {"Codes are 8 to 20 characters."});
        Account("DOC1;VERIFY1", kSignedOn);
        // Looks the codes up on each call, so an account added or replaced after this registration
        // still counts. Codes without an account get the "try again" reply.
        Sim->RegisterProcedure(
            "YQS AV CODE", [this](sim::SimConnection&, const sim::SimRequest& request) {
                // FAccounts is shared with Account, which a test calls while the server is already
                // running.
                std::lock_guard<std::mutex> lock(FMutex);
                // The codes arrive enciphered in the first parameter. A request without parameters
                // is treated as empty codes rather than indexing an empty list.
                const std::string codes =
                    request.Params.empty() ? "" : CipherDecode(request.Params[0].Value);
                auto it = FAccounts.find(codes);
                sim::SimReply reply;
                reply.Data =
                    Join(it != FAccounts.end()
                             ? it->second
                             : std::vector<std::string>{
                                   "0", "0", "0", "Not a valid ACCESS CODE/VERIFY CODE pair."});
                return reply;
            });

        // Created last, once the user interfaces are installed and the server has its replies. The
        // port comes from the running server because it is not a fixed number.
        Broker = std::make_unique<TCarrowin>();
        Broker->SetServer("127.0.0.1");
        Broker->SetListenerPort(Sim.Port());
    }

    ~SignonWindows() override {
        // Drops the broker while the server, the account table and the user interface it works
        // with still exist; members are destroyed only after this body.
        Broker.reset();
        // A step still queued here means that an expected window never opened, which would
        // otherwise pass unnoticed because its checks never ran.
        EXPECT_EQ(TDialogAnswers::UnusedAnswers(), 0);
    }

    // Joins the lines now and keeps its own copy in the handler, so the caller's list may be
    // temporary. The same answer is given whatever the request holds.
    void Reply(const std::string& procedure, const std::vector<std::string>& lines) {
        Sim->RegisterProcedure(procedure,
                               [data = Join(lines)](sim::SimConnection&, const sim::SimRequest&) {
                                   sim::SimReply reply;
                                   reply.Data = data;
                                   return reply;
                               });
    }

    // The key must be in upper case and joined by ";", as the windows send it: "DOC1;VERIFY1". An
    // existing entry is overwritten, which is how a test turns the default account into a refused
    // one.
    void Account(const std::string& codes, std::vector<std::string> reply) {
        std::lock_guard<std::mutex> lock(FMutex);
        FAccounts[codes] = std::move(reply);
    }

    std::vector<sim::SimRequest> Requests(const std::string& procedure) {
        return Sim->Requests(procedure);
    }

    // The codes the n-th "YQS AV CODE" carried, deciphered as the server does.
    std::string SentCodes(std::size_t n = 0) {
        auto requests = Requests("YQS AV CODE");
        return n < requests.size() ? CipherDecode(requests[n].Params.at(0).Value) : "<none>";
    }

    // Queues what the user does in the next sign-on window.
    static void OnSignonWindow(std::function<void(TfrmSignon&)> step) {
        // The cast to a reference throws std::bad_cast if the next window is of another type, so a
        // step cannot quietly run on the wrong window.
        TDialogAnswers::QueueModalStep(
            [step = std::move(step)](QDialog& d) { step(dynamic_cast<TfrmSignon&>(d)); });
    }
    // Queue this after the sign-on step, because the change window opens while the sign-on window
    // is still handling its OK button.
    static void OnChangeWindow(std::function<void(TfrmVCEdit&)> step) {
        TDialogAnswers::QueueModalStep(
            [step = std::move(step)](QDialog& d) { step(dynamic_cast<TfrmVCEdit&>(d)); });
    }
    static void OnDivisionWindow(std::function<void(TSelDivForm&)> step) {
        TDialogAnswers::QueueModalStep(
            [step = std::move(step)](QDialog& d) { step(dynamic_cast<TSelDivForm&>(d)); });
    }

    // Sends the text key by key instead of calling setText, so the field's own input handling,
    // such as turning "doc1" into "DOC1", takes part.
    static void Type(QLineEdit* field, const char* text) {
        QTest::keyClicks(field, QString::fromLatin1(text));
    }
    static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Connects; the sign-on error comes back as its message ("" when connected).
    std::string Connect() {
        try {
            // Returns or throws only when the windows it opened are done, so the queued steps have
            // run by then. Exceptions other than EBrokerError pass through and fail the test.
            Broker->SetConnected(true);
            return "";
        } catch (const EBrokerError& e) {
            return e.what();
        }
    }

    // The texts come in the order the boxes were shown, so comparing the whole list also proves
    // that no extra box appeared.
    std::vector<QString> ShownTexts() {
        std::vector<QString> texts;
        for (const TShownMessage& m : TDialogAnswers::ShownMessages()) {
            texts.push_back(m.Text);
        }
        return texts;
    }

    // Members are built in this order and destroyed in reverse, so this scope surrounds the
    // lifetime of the server, the user interface and the broker.
    test::ProcessStateScope FreshProcess;
    test::RunningSim Sim;
    // Its address is handed out in the constructor, so it must outlive the broker, which is
    // declared after it and destroyed before it.
    TQtUserInterface Ui;
    std::unique_ptr<TCarrowin> Broker;
    QList<QUrl> Opened;

  private:
    // Guards FAccounts, which both Account and the "YQS AV CODE" handler use.
    std::mutex FMutex;
    std::map<std::string, std::vector<std::string>> FAccounts;
};

TEST_F(SignonWindows, TypedCodesSignOn) {
    OnSignonWindow([&](TfrmSignon& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Orvane Sign-on"));
        EXPECT_EQ(w.size(), QSize(771, 546));
        EXPECT_EQ(w.lblServer->text(), QStringLiteral("ORVANE-SIM"));
        EXPECT_EQ(w.lblVolume->text(), QStringLiteral("VOL1"));
        EXPECT_EQ(w.lblUCI->text(), QStringLiteral("UCI1"));
        EXPECT_EQ(w.lblPort->text(), QString::number(Sim.Port()));
        EXPECT_TRUE(w.lblServer->font().bold());
        EXPECT_TRUE(w.introText->toPlainText().startsWith(
            QStringLiteral("Welcome to the simulated Orvane server.\nRules of use:")));
        // Links stay plain text in this window; the notification window is the one that turns
        // detection on.
        EXPECT_FALSE(w.introText->URLDetect());
        EXPECT_EQ(w.focusWidget(), w.accessCode);

        Type(w.accessCode, "doc1");
        Type(w.verifyCode, "Verify1");
        EXPECT_EQ(w.accessCode->text(), QStringLiteral("DOC1"));
        EXPECT_EQ(w.verifyCode->text(), QStringLiteral("VERIFY1"));
        // text() returns the real codes while displayText() returns what is painted: one asterisk
        // per character, so 4 for DOC1 and 7 for VERIFY1.
        EXPECT_EQ(w.accessCode->displayText(), QStringLiteral("****"));
        EXPECT_EQ(w.verifyCode->displayText(), QStringLiteral("*******"));
        EXPECT_TRUE(w.btnOk->isDefault());
        QTest::keyClick(w.verifyCode, Qt::Key_Return);  // the default button
    });
    EXPECT_EQ(Connect(), "");
    EXPECT_TRUE(Broker->Connected());
    EXPECT_EQ(SentCodes(), "DOC1;VERIFY1");
    EXPECT_EQ(Broker->User().Name(), "SMITH,JANE");
    EXPECT_EQ(TDialogAnswers::ShownWindows(),
              std::vector<QString>{QStringLiteral("Orvane Sign-on")});
}

TEST_F(SignonWindows, BothCodesInTheAccessField) {
    QString shownAccess;
    QString shownVerify;
    // The step runs inside Connect below, so the locals it captures by reference are still alive.
    OnSignonWindow([&](TfrmSignon& w) {
        Type(w.accessCode, "doc1;verify1");
        Click(w.btnOk);
        // Read after the click, when the window has split the entry at the semicolon and put each
        // half in its own field.
        shownAccess = w.accessCode->text();
        shownVerify = w.verifyCode->text();
    });
    EXPECT_EQ(Connect(), "");
    EXPECT_EQ(SentCodes(), "DOC1;VERIFY1");
    EXPECT_EQ(shownAccess, QStringLiteral("DOC1"));
    EXPECT_EQ(shownVerify, QStringLiteral("VERIFY1"));
}

TEST_F(SignonWindows, WrongCodesKeepTheWindowOpenWithEmptyFields) {
    OnSignonWindow([&](TfrmSignon& w) {
        Type(w.accessCode, "doc1");
        Type(w.verifyCode, "wrong");
        Click(w.btnOk);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.accessCode->text(), QString());
        EXPECT_EQ(w.verifyCode->text(), QString());
        EXPECT_EQ(w.focusWidget(), w.accessCode);
        // A failed ASSERT returns from this lambda only, not from the test. It is needed before
        // element 0 is read.
        ASSERT_EQ(TDialogAnswers::ShownMessages().size(), 1u);
        const TShownMessage& box = TDialogAnswers::ShownMessages()[0];
        EXPECT_EQ(box.Text, QStringLiteral("Not a valid ACCESS CODE/VERIFY CODE pair."));
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        // Over the stay-on-top sign-on window, not behind it.
        EXPECT_EQ(box.OwnerCaption, QStringLiteral("Orvane Sign-on"));
        EXPECT_TRUE(box.StaysOnTop);

        // The second attempt uses the same window within the same step, so no further step is
        // queued for it.
        Type(w.accessCode, "doc1");
        Type(w.verifyCode, "verify1");
        Click(w.btnOk);
    });
    EXPECT_EQ(Connect(), "");
    EXPECT_EQ(SentCodes(0), "DOC1;WRONG");
    EXPECT_EQ(SentCodes(1), "DOC1;VERIFY1");
}

// One broker serves all the cases, which also shows that a failed sign-on leaves it able to try
// again.
TEST_F(SignonWindows, CancelledWindowsFailTheSignOn) {
    struct Case {
        const char* Name;
        std::function<void(TfrmSignon&)> Step;
    };
    const Case cases[] = {
        {"Cancel button", [](TfrmSignon& w) { Click(w.btnCancel); }},
        {"Escape key", [](TfrmSignon& w) { QTest::keyClick(w.accessCode, Qt::Key_Escape); }},
        {"a single code",
         [](TfrmSignon& w) {
             Type(w.accessCode, "doc1");
             Click(w.btnOk);
         }},
    };
    for (const Case& c : cases) {
        OnSignonWindow(c.Step);
        const std::string error = Connect();
        EXPECT_FALSE(Broker->Connected()) << c.Name;
        EXPECT_NE(error.find("Sign-on was not completed."), std::string::npos) << c.Name;
        EXPECT_EQ(Broker->LogIn().ErrorText(), "User Cancelled Login Process") << c.Name;
        EXPECT_NE(Broker->CarrowinError().find("\nUser Cancelled Login Process"), std::string::npos)
            << c.Name;
    }
    // Requests accumulate over the loop, so this one check covers all three cases.
    EXPECT_TRUE(Requests("YQS AV CODE").empty());
}

TEST_F(SignonWindows, ServerRefusalShowsItsTextAndEndsTheWindow) {
    // Differs from the wrong-codes reply in its second line: "1" closes the window, whereas "0"
    // leaves it open for another try.
    Account("DOC1;VERIFY1", {"0", "1", "0", "Your access has been revoked."});
    OnSignonWindow([](TfrmSignon& w) {
        Type(w.accessCode, "doc1;verify1");
        Click(w.btnOk);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_NE(Connect(), "");
    EXPECT_EQ(ShownTexts(), std::vector<QString>{QStringLiteral("Your access has been revoked.")});
}

TEST_F(SignonWindows, ExpiredVerifyCodeRunsTheChangeWindow) {
    // The user number is valid but the third line is "1", so the sign-on succeeds only by way of
    // the change window.
    Account("DOC1;OLDCODE12", {"42", "0", "1", "Your verify code has expired."});
    OnSignonWindow([](TfrmSignon& w) {
        Type(w.accessCode, "doc1");
        Type(w.verifyCode, "oldcode12");
        Click(w.btnOk);
    });
    OnChangeWindow([](TfrmVCEdit& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Change Orvane Verify Code"));
        // Above the stay-on-top sign-on window.
        ASSERT_NE(w.windowHandle(), nullptr);
        ASSERT_NE(w.windowHandle()->transientParent(), nullptr);
        EXPECT_EQ(w.windowHandle()->transientParent()->title(), QStringLiteral("Orvane Sign-on"));
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(w.edtOldVC->isEnabled());
        // The 9-character code typed at sign-on is carried over and locked, so the user enters
        // only the new code and its confirmation.
        EXPECT_EQ(w.edtOldVC->text(), QStringLiteral("OLDCODE12"));
        // The locked field is painted in the button colour, so it does not look like one that
        // takes input.
        EXPECT_EQ(w.edtOldVC->palette().color(QPalette::Disabled, QPalette::Base),
                  QApplication::palette().color(QPalette::Active, QPalette::Button));
        for (QLineEdit* field : {w.edtOldVC, w.edtNewVC, w.edtConfirmVC}) {
            EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        }
        // OK becomes the default button only after the confirmation is typed as well; until then
        // Return does not trigger it.
        EXPECT_FALSE(w.btnOK->isDefault());
        Type(w.edtNewVC, "newcode12");
        EXPECT_FALSE(w.btnOK->isDefault());
        Type(w.edtConfirmVC, "newcode12");
        EXPECT_TRUE(w.btnOK->isDefault());
        EXPECT_EQ(w.edtNewVC->displayText(), QStringLiteral("*********"));
        QTest::keyClick(w.edtConfirmVC, Qt::Key_Return);
    });
    EXPECT_EQ(Connect(), "");
    EXPECT_TRUE(Broker->Connected());
    auto change = Requests("YQS CVC");
    ASSERT_EQ(change.size(), 1u);
    const std::string sent = change[0].Params.at(0).Value;
    // The parameter holds the old, new and confirmation codes, each enciphered on its own and
    // joined by "^". For "aaa^bb^cc", first is 3 and second is 6, so the pieces are substr(0, 3),
    // substr(4, 2) and substr(7). This works only while the enciphered text itself holds no "^".
    const std::size_t first = sent.find('^');
    const std::size_t second = sent.find('^', first + 1);
    EXPECT_EQ(CipherDecode(sent.substr(0, first)), "OLDCODE12");
    EXPECT_EQ(CipherDecode(sent.substr(first + 1, second - first - 1)), "NEWCODE12");
    EXPECT_EQ(CipherDecode(sent.substr(second + 1)), "NEWCODE12");
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{
                                QStringLiteral("You must change your VERIFY CODE at this time."),
                                QStringLiteral("Your VERIFY CODE has been changed")}));
    EXPECT_EQ(TDialogAnswers::ShownMessages()[0].Icon, QMessageBox::Warning);
}

TEST_F(SignonWindows, ChangeWindowRefusalsAndCancel) {
    // Asked for with the check box: the sign-on stands whatever the change does.
    OnSignonWindow([](TfrmSignon& w) {
        Type(w.accessCode, "doc1");
        Type(w.verifyCode, "verify1");
        w.cbxChangeVerifyCode->setChecked(true);
        Click(w.btnOk);
    });
    OnChangeWindow([](TfrmVCEdit& w) {
        // A 7-character old code is not pre-filled.
        EXPECT_TRUE(w.edtOldVC->isEnabled());
        EXPECT_EQ(w.edtOldVC->text(), QString());
        // The old code is typed only once: the refusal below clears the new code and the
        // confirmation but leaves this field, so the later attempt builds on it.
        Type(w.edtOldVC, "verify1");
        Type(w.edtNewVC, "verify1");
        Type(w.edtConfirmVC, "verify1");
        Click(w.btnOK);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.edtNewVC->text(), QString());
        EXPECT_EQ(w.edtConfirmVC->text(), QString());

        Type(w.edtNewVC, "newcode12");
        Type(w.edtConfirmVC, "newcodeXX");
        Click(w.btnOK);
        // A mismatch costs less than reusing the old code: the new code is kept, and only the
        // confirmation is cleared and given the focus.
        EXPECT_EQ(w.edtNewVC->text(), QStringLiteral("NEWCODE12"));
        EXPECT_EQ(w.edtConfirmVC->text(), QString());
        EXPECT_FALSE(w.btnOK->isDefault());
        EXPECT_EQ(w.focusWidget(), w.edtConfirmVC);

        Click(w.btnCancel);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(Connect(), "");
    // Both refusals are decided in the window itself, so no change request goes out.
    EXPECT_TRUE(Requests("YQS CVC").empty());
    EXPECT_EQ(ShownTexts(),
              (std::vector<QString>{
                  QStringLiteral("Your VERIFY code was not changed.\nThe new code is the same as "
                                 "the current one.\n"),
                  QStringLiteral("Your VERIFY code was not changed.\nThe confirmation code does "
                                 "not match.  Try again.\n"),
                  QStringLiteral("Your VERIFY code was not changed.\nYou chose to cancel the "
                                 "change.\n")}));
}

TEST_F(SignonWindows, ChangeWindowHelpIsFetchedOnce) {
    OnSignonWindow([](TfrmSignon& w) {
        Type(w.accessCode, "doc1");
        Type(w.verifyCode, "verify1");
        w.cbxChangeVerifyCode->setChecked(true);
        Click(w.btnOk);
    });
    OnChangeWindow([](TfrmVCEdit& w) {
        // Both clicks show the same box, but only the first asks the server; the text is kept for
        // the second. It joins a fixed sentence with the server's reply.
        Click(w.btnHelp);
        Click(w.btnHelp);
    });  // then closed by its title bar
    EXPECT_EQ(Connect(), "");
    EXPECT_EQ(Requests("YQS AV HELP").size(), 1u);
    const QString help = QStringLiteral(
        "Enter a new verify code and then confirm it.\n\nCodes are 8 to 20 characters.");
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{help, help}));
}

TEST_F(SignonWindows, DivisionWindowListsSortedWithTheDefaultChosen) {
    // A count is followed by one row per division. "2^EAST^456^1" is listed as "(456) EAST", and
    // the closing "1" marks the default.
    Reply("YQS DIVISION GET", {"3", "1^WEST^123^0", "2^EAST^456^1", "3^north^789^0"});
    OnSignonWindow([](TfrmSignon& w) {
        Type(w.accessCode, "doc1;verify1");
        Click(w.btnOk);
    });
    OnDivisionWindow([](TSelDivForm& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Select Division"));
        EXPECT_EQ(w.lblMessage->text(), QStringLiteral("Must Select Division To Continue Signon!"));
        QStringList shown;
        for (int i = 0; i < w.DivListBox->count(); ++i) {
            shown.append(w.DivListBox->item(i)->text());
        }
        // The labels begin with the number, so sorting them puts WEST (123) before EAST (456)
        // although the names alone would sort the other way.
        EXPECT_EQ(shown, (QStringList{QStringLiteral("(123) WEST"), QStringLiteral("(456) EAST"),
                                      QStringLiteral("(789) north")}));
        ASSERT_NE(w.DivListBox->currentItem(), nullptr);
        EXPECT_EQ(w.DivListBox->currentItem()->text(), QStringLiteral("(456) EAST"));

        // None chosen: the window says so and stays.
        w.DivListBox->clearSelection();
        Click(w.btnOK);
        EXPECT_TRUE(w.isVisible());
        Click(w.btnHelp);

        QListWidgetItem* west = w.DivListBox->item(0);
        // visualItemRect gives viewport coordinates, so the mouse events must go to viewport() and
        // not to the list box.
        const QPoint at = w.DivListBox->visualItemRect(west).center();
        QTest::mouseClick(w.DivListBox->viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(west->isSelected());
        // A double click picks the row and closes the window without the OK button.
        QTest::mouseDClick(w.DivListBox->viewport(), Qt::LeftButton, {}, at);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(Connect(), "");
    auto set = Requests("YQS DIVISION SET");
    ASSERT_EQ(set.size(), 1u);
    // The server gets the division's number, not its row index "1" or its name.
    EXPECT_EQ(set[0].Params.at(0).Value, "123");
    EXPECT_EQ(Broker->User().Division(), "123");
    EXPECT_EQ(
        ShownTexts(),
        (std::vector<QString>{
            QStringLiteral("A Division was not selected!"),
            QStringLiteral("Select a division from the list and click OK.  A division must be "
                           "selected in order to continue with your signon.  To abort "
                           "process click on Cancel but signon will NOT be completed.")}));
}

TEST_F(SignonWindows, CancelledDivisionWindowFailsTheSignOn) {
    Reply("YQS DIVISION GET", {"2", "1^WEST^123^0", "2^EAST^456^1"});
    OnSignonWindow([](TfrmSignon& w) {
        Type(w.accessCode, "doc1;verify1");
        Click(w.btnOk);
    });
    OnDivisionWindow([](TSelDivForm& w) { Click(w.btnCancel); });
    EXPECT_NE(Connect(), "");
    EXPECT_EQ(Broker->LogIn().ErrorText(), "Failed to select Division");
    EXPECT_TRUE(Requests("YQS DIVISION SET").empty());
}

TEST_F(SignonWindows, RememberedPlaceIsStoredAgainOnClose) {
    struct Case {
        const char* Stored;
        const char* AfterClose;
    };
    // The stored value is a flag, the top and the left, so "2^100^200" opens the window at x 200,
    // y 100. After the move to x 300, y 50, flag "2" stores "2^50^300", while flag "1" leaves the
    // old value alone.
    for (const Case& c : {Case{"2^100^200", "2^50^300"}, Case{"1^100^200", "1^100^200"}}) {
        WriteRegistryString(RegistryRoot::CurrentUser, kSignonKey, "SignonPos", c.Stored);
        OnSignonWindow([](TfrmSignon& w) {
            EXPECT_EQ(w.pos(), QPoint(200, 100));
            w.move(300, 50);
            Type(w.accessCode, "doc1;verify1");
            Click(w.btnOk);
        });
        EXPECT_EQ(Connect(), "");
        EXPECT_EQ(registry_store::ReadValue(RegistryRoot::CurrentUser, kSignonKey, "SignonPos"),
                  c.AfterClose);
        // The next pass needs a disconnected broker, so that connecting opens a new sign-on window
        // and reads the new stored place.
        Broker->SetConnected(false);
    }
}

TEST_F(SignonWindows, AboutAndPropertiesFromTheWindowMenu) {
    QString aboutText;
    OnSignonWindow([&](TfrmSignon& w) {
        QList<QAction*> commands = w.SystemMenu()->actions();
        ASSERT_EQ(commands.size(), 2);
        // Queued before the command is triggered, because trigger() returns only after the window
        // it opens has closed.
        TDialogAnswers::QueueModalStep([&](QDialog& about) {
            // The About text is shown in the same kind of window that reports errors.
            aboutText = static_cast<TfrmErrMsg&>(about).mmoErrorMessage->toPlainText();
        });
        commands[1]->trigger();
        TDialogAnswers::QueueModalStep(
            [](QDialog& properties) { EXPECT_TRUE(properties.isVisible()); });
        commands[0]->trigger();
        Click(w.btnCancel);
    });
    EXPECT_NE(Connect(), "");
    EXPECT_EQ(aboutText, QStringLiteral("\nCarrowin Version is ZNV*1.1*65"));
    EXPECT_EQ(
        TDialogAnswers::ShownWindows(),
        (std::vector<QString>{QStringLiteral("Orvane Sign-on"), QStringLiteral("About Carrowin"),
                              QStringLiteral("Sign-on Properties")}));
}

// While a sign-on or notification window is up, the application's help file is replaced by the
// broker's, built from the BrokerDr value plus "/Mevlo.hlp". The application's own file must be
// back afterwards.
TEST_F(SignonWindows, BrokerHelpFileWhileTheWindowsAreUp) {
    struct Case {
        const char* BrokerDr;  // nullptr: not set
        QString Help;
    };
    const Case cases[] = {{"broker-install", QStringLiteral("broker-install/Mevlo.hlp")},
                          {nullptr, QStringLiteral("/Mevlo.hlp")}};
    for (const Case& c : cases) {
        if (c.BrokerDr != nullptr) {
            WriteRegistryString(RegistryRoot::LocalMachine, "Software\\Orvane\\Broker", "BrokerDr",
                                c.BrokerDr);
        } else {
            // The first case's value is still stored, so it has to be removed to test the unset
            // case.
            DeleteRegistryValue(RegistryRoot::LocalMachine, "Software\\Orvane\\Broker", "BrokerDr");
        }
        SetApplicationHelpFile(QStringLiteral("kestrine.qhc"));
        QString during;
        QString inProperties;
        QString afterProperties;
        OnSignonWindow([&](TfrmSignon& w) {
            during = ApplicationHelpFile();
            // The properties window opens on top of the sign-on window. Closing it must not bring
            // the application's help file back early, which afterProperties checks.
            TDialogAnswers::QueueModalStep([&](QDialog&) { inProperties = ApplicationHelpFile(); });
            w.SystemMenu()->actions()[0]->trigger();
            afterProperties = ApplicationHelpFile();
            Click(w.btnCancel);
        });
        Connect();
        EXPECT_EQ(during, c.Help);
        EXPECT_EQ(inProperties, c.Help);
        EXPECT_EQ(afterProperties, c.Help);
        EXPECT_EQ(ApplicationHelpFile(), QStringLiteral("kestrine.qhc"));

        // The notification window is shown on a connected broker.
        Broker->SetAccessVerifyCodes("DOC1;VERIFY1");
        ASSERT_EQ(Connect(), "");
        {
            // The inner scope destroys the notification window before the restored help file is
            // checked.
            TfrmSignonMsg message(Broker.get());
            TDialogAnswers::QueueModalStep([&](QDialog&) { during = ApplicationHelpFile(); });
            ExecModal(message);
        }
        EXPECT_EQ(during, c.Help);
        EXPECT_EQ(ApplicationHelpFile(), QStringLiteral("kestrine.qhc"));
        Broker->SetConnected(false);
        // With codes set the broker signs on without a window, so they are cleared to make the
        // next pass open one.
        Broker->SetAccessVerifyCodes("");
    }
    // The help file is process-wide, so it is cleared for the tests that follow.
    SetApplicationHelpFile(QString());
}

TEST_F(SignonWindows, ErrorsWhileTheWindowIsUpGoToTheErrorBox) {
    bool handledDuring = false;
    OnSignonWindow([&](TfrmSignon& w) {
        // Errors are taken over only while the window is up: here the call returns true and shows
        // a box, and after Connect it returns false and shows none.
        handledDuring = HandleApplicationError(&w, std::runtime_error("Something broke"));
        Click(w.btnCancel);
    });
    Connect();
    EXPECT_TRUE(handledDuring);
    EXPECT_FALSE(HandleApplicationError(nullptr, std::runtime_error("after")));
    EXPECT_EQ(ShownTexts(), std::vector<QString>{QStringLiteral("Something broke")});
}

TEST_F(SignonWindows, NotificationWindowShowsTheTextWithLiveLinks) {
    Broker->SetAccessVerifyCodes("DOC1;VERIFY1");  // signed on without a window
    ASSERT_EQ(Connect(), "");
    Broker->SetNerraLogonName("jsmith@orvane.example");
    Broker->SetIPsecSecurity(2);
    Broker->SetIPprotocol(4);

    TfrmSignonMsg w(Broker.get());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("System Use Notification"));
    EXPECT_EQ(w.size(), QSize(712, 509));
    // The connection line stays empty until DescribeConnection builds it from the logon name, the
    // security and protocol settings and the server's domain.
    EXPECT_EQ(w.lblConnection->text(), QString());
    EXPECT_TRUE(w.DescribeConnection());
    EXPECT_EQ(
        w.lblConnection->text(),
        QStringLiteral(
            "jsmith@orvane.example has an encrypted connection to ORVANE.EXAMPLE using IPv4."));
    TDialogAnswers::QueueModalStep([&](QDialog&) {
        EXPECT_TRUE(w.mmoMsg->URLDetect());
        EXPECT_EQ(w.mmoMsg->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(w.mmoMsg->Links(), QStringList{QStringLiteral("https://orvane.example/rules")});
        EXPECT_EQ(w.BitBtn1->x(), (w.pnlBottom->width() - w.BitBtn1->width()) / 2);
        w.resize(900, 600);
        // Lets the resize and layout events run first; the button would otherwise be measured at
        // its old place.
        QApplication::processEvents();
        EXPECT_EQ(w.BitBtn1->x(), (w.pnlBottom->width() - w.BitBtn1->width()) / 2);
        Click(w.BitBtn1);
    });
    EXPECT_EQ(ExecModal(w), QDialog::Accepted);
}

TEST_F(SignonWindows, KeepAliveRunsOnTheEventLoop) {
    Broker->SetAccessVerifyCodes("DOC1;VERIFY1");
    ASSERT_EQ(Connect(), "");
    // Calls leave no busy cursor behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Broker->PulseTimer().Interval(), 81000);
    EXPECT_TRUE(Broker->PulseTimer().Enabled());
    // Shortens the interval so that pulses arrive within the test. Waiting for two shows that the
    // timer repeats, and qWaitFor runs the event loop it depends on.
    Broker->PulseTimer().SetInterval(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Requests("ZNV IM HERE").size() >= 2; }, 5000));
    EXPECT_EQ(Requests("ZNV IM HERE").front().Version, "1.106");
}

TEST_F(SignonWindows, UnhandledKeepAliveFailureShowsInTheErrorBox) {
    Broker->SetAccessVerifyCodes("DOC1;VERIFY1");
    ASSERT_EQ(Connect(), "");
    // Replaced only after the connection stands, so the failure comes from a timer pulse, where no
    // caller is there to catch it.
    Sim->RegisterProcedure("ZNV IM HERE", [](sim::SimConnection&, const sim::SimRequest&) {
        sim::SimReply reply;
        reply.SecuritySegment = "Your session has expired.";
        return reply;
    });
    Broker->PulseTimer().SetInterval(20);
    EXPECT_TRUE(QTest::qWaitFor([] { return !TDialogAnswers::ShownMessages().empty(); }, 5000));
    // Stops the pulses so that no further failures add boxes while the first one is checked.
    Broker->PulseTimer().SetEnabled(false);
    ASSERT_FALSE(TDialogAnswers::ShownMessages().empty());
    EXPECT_EQ(TDialogAnswers::ShownMessages()[0].Text, QStringLiteral("Your session has expired."));
    EXPECT_EQ(TDialogAnswers::ShownMessages()[0].Icon, QMessageBox::Critical);
}

TEST(QtTimer, TicksWhileEnabledOnly) {
    TQtTimer timer;
    int ticks = 0;
    timer.SetOnTimer([&] { ++ticks; });
    timer.SetInterval(10);
    // Six intervals pass without a tick, since setting a handler and an interval does not start
    // the timer.
    QTest::qWait(60);
    EXPECT_EQ(ticks, 0);
    timer.SetEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 2000));
    timer.SetEnabled(false);
    const int stopped = ticks;
    QTest::qWait(60);
    EXPECT_EQ(ticks, stopped);
}

TEST(QtUserInterface, MessageBoxButtonsAndResults) {
    // This test does not use the fixture, so answers and messages left by earlier tests are
    // cleared here.
    TDialogAnswers::Reset();
    TQtUserInterface ui;
    TDialogAnswers::QueueMessageAnswer(QMessageBox::No);
    EXPECT_EQ(ui.MessageBox("Reset?", "Warning", mtWarning, mbYes | mbNo), mrNo);
    // Unanswered in a scripted run: the default (first) button.
    EXPECT_EQ(ui.MessageBox("Line one\r\nLine two\rthree", "", mtInformation, mbOK), mrOk);
    const auto& shown = TDialogAnswers::ShownMessages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(shown[0].Icon, QMessageBox::Warning);
    // Both "\r\n" and a lone "\r" become a single "\n".
    EXPECT_EQ(shown[1].Text, QStringLiteral("Line one\nLine two\nthree"));
    // An empty caption falls back to the application's display name.
    EXPECT_EQ(shown[1].Caption, QApplication::applicationDisplayName());

    EXPECT_TRUE(ui.IsDefaultCursor());
    // The hourglass is an override cursor, so RestoreCursor must follow it; the wait cursor would
    // otherwise stay for the whole application.
    ui.ShowHourglass();
    EXPECT_FALSE(ui.IsDefaultCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ui.RestoreCursor();
    EXPECT_TRUE(ui.IsDefaultCursor());
}

}  // namespace
}  // namespace kestrine

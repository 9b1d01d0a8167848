// The tunnel's two prompts as the connect shows them, typed into with real key events.
#include "signon/widgets/tunnel_prompts.h"
#include "broker/carrowin.h"
#include "broker/process_state.h"
#include "broker/widgets/dialog_answers.h"
#include "signon/signon_windows.h"
#include "signon/widgets/qt_user_interface.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kestrine {
namespace {

class TunnelPrompts : public test::TempSettingsTest {
  protected:
    TunnelPrompts() {
        SetUserInterface(&Ui);
        SetSignonUserInterface(&Ui);
    }
    ~TunnelPrompts() override { EXPECT_EQ(TDialogAnswers::UnusedAnswers(), 0); }

    // Types into the prompt shown next; OK is pressed, or the window is left to its title bar.
    static void TypeIntoNextPrompt(const char* text, bool pressOK, QString* lines = nullptr,
                                   QString* shown = nullptr) {
        // The step is queued before the Ask call because that call blocks while its dialog is
        // open. The capture copies the pointers, not what they point to, so text, lines and shown
        // must stay alive until the dialog has run.
        TDialogAnswers::QueueModalStep([=](QDialog& d) {
            // The cast to a reference throws std::bad_cast if some other dialog comes up.
            auto& prompt = dynamic_cast<TTunnelPromptForm&>(d);
            EXPECT_TRUE(prompt.btnOK->isDefault());
            QTest::keyClicks(prompt.Edit1, QString::fromLatin1(text));
            // The bar marks where the first label ends, so text moving from one label to the other
            // is noticed.
            if (lines != nullptr) {
                *lines = prompt.Label1->text() + "|" + prompt.Label2->text();
            }
            // displayText gives what the user sees, with any masking applied, where text would
            // give the raw characters.
            if (shown != nullptr) {
                *shown = prompt.Edit1->displayText();
            }
            if (pressOK) {
                QTest::mouseClick(prompt.btnOK, Qt::LeftButton);
            }
        });
    }

    test::ProcessStateScope FreshProcess;
    TQtUserInterface Ui;
    TCarrowin Broker;
};

TEST_F(TunnelPrompts, EachGivesWhatWasTypedHoweverItWasClosed) {
    QString lines;
    QString shown;
    TypeIntoNextPrompt("JSmith", true, &lines, &shown);
    EXPECT_EQ(SignonUserInterface().AskSSHUsername(Broker), "JSmith");
    EXPECT_EQ(lines, QStringLiteral("Enter the username for the SSH connection:|"
                                    "Or Enter it on the  command line as  SSHUser=username"));
    EXPECT_EQ(shown, QStringLiteral("JSmith"));

    // OK is not pressed this time, yet the typed password must still come back. Its five
    // characters show as five asterisks.
    TypeIntoNextPrompt("Pw-42", false, &lines, &shown);
    EXPECT_EQ(SignonUserInterface().AskPlinkPassword(Broker), "Pw-42");
    EXPECT_EQ(lines, QStringLiteral("Enter your Plink Password - or enter it on the |"
                                    "Command Line as  SSHpw=password"));
    EXPECT_EQ(shown, QStringLiteral("*****"));

    // Titles are compared in the order shown, so an extra or repeated window fails too.
    EXPECT_EQ(TDialogAnswers::ShownWindows(),
              (std::vector<QString>{QStringLiteral("Enter SSH username"),
                                    QStringLiteral("Enter Plink Password")}));
}

}  // namespace
}  // namespace kestrine

#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "broker/widgets/dialog_answers.h"
#include "dataaccess/widgets/tarq_windows.h"
#include "records/records_window.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "signon/widgets/qt_user_interface.h"
#include "tests/support/demo_sign_on.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

namespace kestrine::test {

// The real component windows, with the question beep counted.
class TCountingTarqUi : public TQtTarqUserInterface {
  public:
    void QuestionBeep() override { ++Beeps; }
    int Beeps = 0;
};

// The records window on real Qt windows, signed on to a simulated server with the demo users
// and records; every question answered by script.
class RecordsTest : public ::testing::Test {
  protected:
    RecordsTest() {
        SetUserInterface(&Ui);
        SetSignonUserInterface(&Ui);
        SetTarqUserInterface(&TarqUi);
        InstallSignOn();
        SeedDemoUsersAndRecords(Sim.Server());
        Window.show();
        QApplication::setActiveWindow(&Window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
        Window.brkrRPC.SetAccessVerifyCodes("DEMO1PAT;PATVERIFY1");
        EXPECT_TRUE(Window.SignOn("127.0.0.1", Sim.Port()));
        Sim->ClearRequests();
    }

    // Gives a control the focus as a click would, and lets the queued focus moves happen.
    static void Focus(QWidget* widget) {
        QApplication::setActiveWindow(widget->window());
        widget->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // Types into an edit as a user does: the old text selected and replaced.
    static void Type(QLineEdit* edit, const QString& text) {
        Focus(edit);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    std::size_t Calls(const std::string& procedure) { return Sim->Requests(procedure).size(); }
    static std::vector<QString> Shown() { return TDialogAnswers::ShownWindows(); }
    static std::vector<QString> Messages() {
        std::vector<QString> texts;
        for (const TShownMessage& m : TDialogAnswers::ShownMessages()) {
            texts.push_back(m.Text);
        }
        return texts;
    }
    // Opens the vendor list and picks the item at index as a user clicking it does.
    void Pick(int index) {
        Window.cbxVendor->setCurrentIndex(index);
        emit Window.cbxVendor->activated(index);
        Window.cbxVendor->hidePopup();
        QApplication::processEvents();
    }

    ProcessStateScope State;
    TempSettings Settings;
    RunningSim Sim;
    TQtUserInterface Ui;
    TCountingTarqUi TarqUi;
    TfrmRecords Window;
};

}  // namespace kestrine::test

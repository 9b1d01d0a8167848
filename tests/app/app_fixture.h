#pragma once

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "broker/registry.h"
#include "broker/widgets/dialog_answers.h"
#include "signon/server_list.h"
#include "signon/sign_on.h"
#include "signon/widgets/qt_user_interface.h"
#include "signon/widgets/signon_form.h"
#include "sim/demo_data.h"
#include "tests/signon/scripted_connect_to.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

namespace kestrine::test {

// The real windows, except Connect To and Add Server, which are answered by queued steps; a
// Connect To window without a step is cancelled.
class TScriptedServerWindows : public TQtUserInterface {
  public:
    using TStep = std::function<void(TScriptedConnectTo&, TrpcConfigActions&)>;
    std::unique_ptr<TrpcConfigWindow> CreateConnectToWindow() override {
        TStep step = [](TScriptedConnectTo&, TrpcConfigActions& a) { a.butCancelClick(); };
        if (!Steps.empty()) {
            step = std::move(Steps.front());
            Steps.erase(Steps.begin());
        }
        ++Created;
        return std::make_unique<TScriptedConnectTo>(std::move(step));
    }
    std::optional<TNewServer> AddServer() override {
        if (NewServers.empty()) {
            return std::nullopt;
        }
        std::optional<TNewServer> answer = NewServers.front();
        NewServers.erase(NewServers.begin());
        return answer;
    }

    std::vector<TStep> Steps;
    std::vector<std::optional<TNewServer>> NewServers;
    int Created = 0;
};

// The program's windows on real Qt windows, the sign-on against a simulated server holding the
// demo users; settings in a temporary folder.
class AppTest : public ::testing::Test {
  protected:
    AppTest() {
        SetUserInterface(&Ui);
        SetSignonUserInterface(&Ui);
        InstallSignOn();
        sim::SeedDemoData(Sim->Users());
    }
    ~AppTest() override { EXPECT_EQ(TDialogAnswers::UnusedAnswers(), 0); }

    // The one server entry of the current user: the simulator (or another port text), in place
    // of the one this test wrote before.
    void OneServer(const std::string& port = "") {
        if (!FServerEntry.empty()) {
            DeleteRegistryValue(RegistryRoot::CurrentUser, kServersKey, FServerEntry);
        }
        FServerEntry = "127.0.0.1," + (port.empty() ? std::to_string(Sim.Port()) : port);
        WriteRegistryString(RegistryRoot::CurrentUser, kServersKey, FServerEntry, "");
    }

    // Queues the user typing these codes into the next sign-on window and pressing OK.
    static void TypeCodes(const char* access, const char* verify) {
        TDialogAnswers::QueueModalStep([access, verify](QDialog& d) {
            auto& w = dynamic_cast<TfrmSignon&>(d);
            QTest::keyClicks(w.accessCode, QString::fromLatin1(access));
            QTest::keyClicks(w.verifyCode, QString::fromLatin1(verify));
            QTest::mouseClick(w.btnOk, Qt::LeftButton);
        });
    }
    // The plain demo user signs on.
    static void TypePlainUser() { TypeCodes("DEMO1PAT", "PATVERIFY1"); }

    std::vector<QString> ShownTexts() const {
        std::vector<QString> texts;
        for (const TShownMessage& m : TDialogAnswers::ShownMessages()) {
            texts.push_back(m.Text);
        }
        return texts;
    }

    ProcessStateScope State;
    TempSettings Settings;
    RunningSim Sim;
    TScriptedServerWindows Ui;
    TScriptedServerWindows& ServerWindows = Ui;

  private:
    std::string FServerEntry;
};

}  // namespace kestrine::test

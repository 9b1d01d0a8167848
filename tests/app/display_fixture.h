#pragma once

#include <functional>
#include <memory>

#include "app/detail_display.h"
#include "broker/carrowin.h"
#include "broker/widgets/dialog_answers.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "signon/widgets/qt_user_interface.h"
#include "sim/demo_data.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

namespace kestrine::test {

// The detail display, shown and activated, its broker signed on as the plain demo user to a
// simulator that holds the demo users and what seed puts there; every dialog scripted.
class TSignedOnDisplay {
  protected:
    explicit TSignedOnDisplay(const std::function<void(RunningSim&)>& seed) {
        SetUserInterface(&Ui);
        SetSignonUserInterface(&Ui);
        InstallSignOn();
        sim::SeedDemoData(Sim->Users());
        seed(Sim);
        Broker = std::make_unique<TCarrowin>();
        Broker->SetServer("127.0.0.1");
        Broker->SetListenerPort(Sim.Port());
        Broker->SetAccessVerifyCodes("DEMO1PAT;PATVERIFY1");
        Broker->SetConnected(true);
        Window = std::make_unique<TfrmDataTool>(*Broker);
    }
    ~TSignedOnDisplay() {
        Window.reset();
        Broker.reset();
    }
    // Shows the window as the main menu does; the fixtures call it once their window is set.
    void ShowWindow() {
        Window->show();
        Window->FormActivate();
    }

    ProcessStateScope State;
    TempSettings Settings;
    RunningSim Sim;
    TQtUserInterface Ui;
    std::unique_ptr<TCarrowin> Broker;
    std::unique_ptr<TfrmDataTool> Window;
};

}  // namespace kestrine::test

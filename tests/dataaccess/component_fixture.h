#pragma once

#include <string>
#include <utility>
#include <vector>

#include "broker/carrowin.h"
#include "dataaccess/tarq_control.h"
#include "dataaccess/tarq_user_interface.h"
#include "tests/broker/sim_broker_fixture.h"

namespace kestrine::test {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// What the component windows were asked to show.
class TRecordingTarqUi : public TTarqUserInterface {
  public:
    TRecordingTarqUi() { SetTarqUserInterface(this); }
    ~TRecordingTarqUi() override { SetTarqUserInterface(nullptr); }
    void ShowErrorWindow(const TTarqErrorObj& error, bool, const TTarqHelpList&) override {
        Errors.push_back(error.ErrorNumber());
    }
    void ShowHelpWindow(const TTarqHelpObj& help) override {
        Help.push_back(help.HelpText().Count() ? help.HelpText()[0] : "");
    }
    void ShowProblemList(TTarqFiler&) override { ++ProblemLists; }
    void QuestionBeep() override { ++Beeps; }
    std::vector<std::string> Errors, Help;
    int ProblemLists = 0;
    int Beeps = 0;
};

// A control without a window, as the components see one.
class TPlainControl : public TTarqControl {
  public:
    explicit TPlainControl(TTarqControlKind kind = TTarqControlKind::Edit) : FKind(kind) {}
    TTarqControlKind Kind() const override { return FKind; }
    void AutoValidate() override { ++AutoValidations; }
    std::string ControlText() const override { return Text; }
    void ShowLoadedText(const std::string& text) override { Text = text; }
    bool CanTakeFocus() const override { return true; }
    void TakeFocus() override {}
    std::string Text;
    int AutoValidations = 0;

  private:
    TTarqControlKind FKind;
};

// Components against the simulated server over TCP; every procedure answers what the test says.
class ComponentTest : public SimBrokerTest {
  protected:
    ComponentTest() {
        SetSignOnStep([](TCarrowin&) { return true; });
        Broker = &NewBroker();
        Broker->SetConnected(true);
    }

    // The (subscript, value) pairs of a parameter of the last request of procedure.
    TPairs Sent(const std::string& procedure, std::size_t param = 0) {
        const auto requests = Requests(procedure);
        EXPECT_FALSE(requests.empty()) << procedure;
        if (requests.empty() || requests.back().Params.size() <= param) {
            return {};
        }
        return requests.back().Params[param].Mult;
    }

    TCarrowin* Broker = nullptr;
    TRecordingTarqUi TarqUi;
};

}  // namespace kestrine::test

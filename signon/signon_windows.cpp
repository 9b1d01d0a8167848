/*
 * Provides the sign-on's windows for a program that has installed none. The headless classes keep
 * the texts set on them in memory and return from ShowModal at once, so the calling logic runs
 * straight through without waiting for a user. The default methods of TSignonUserInterface hand
 * out these windows or report that nothing was chosen, and an installed implementation overrides
 * them. SignonUserInterface decides between the two from the pointer in the process state.
 */
#include "signon/signon_windows.h"

#include "signon/signon_process_state.h"

namespace kestrine {

namespace {

// A sign-on window nobody answers: it is cancelled as soon as it is shown.
class THeadlessSignonWindow : public TSignonWindow {
  public:
    void SetServerLabel(const std::string&) override {}
    void SetVolumeLabel(const std::string&) override {}
    void SetUCILabel(const std::string&) override {}
    void SetPortLabel(const std::string&) override {}
    std::string AccessCode() const override { return FAccessCode; }
    void SetAccessCode(const std::string& code) override { FAccessCode = code; }
    std::string VerifyCode() const override { return FVerifyCode; }
    void SetVerifyCode(const std::string& code) override { FVerifyCode = code; }
    // With the box never ticked, the optional verify-code change is not started.
    bool ChangeVerifyCode() const override { return false; }
    void FocusAccessCode() override {}
    void SetEnabled(bool) override {}
    void Close() override {}
    // The cancel action runs before this returns, so its effects are in place when the caller goes
    // on. Tag keeps its initial 0 unless the caller set it.
    void ShowModal(TSignonWindowActions& actions) override { actions.btnCancelClick(); }

  private:
    std::string FAccessCode;
    std::string FVerifyCode;
};

// A change window nobody answers: closed by its title bar.
class THeadlessVCEditWindow : public TVCEditWindow {
  public:
    std::string OldVC() const override { return FOld; }
    void SetOldVC(const std::string& code) override { FOld = code; }
    std::string NewVC() const override { return FNew; }
    void SetNewVC(const std::string& code) override { FNew = code; }
    std::string ConfirmVC() const override { return FConfirm; }
    void SetConfirmVC(const std::string& code) override { FConfirm = code; }
    // Nobody types here; text set by the program does not count as a user's change.
    bool NewVCModified() const override { return false; }
    void LockOldVC() override {}
    void SetOkDefault(bool) override {}
    void FocusNewVC() override {}
    void FocusConfirmVC() override {}
    void Close(TModalResult) override {}
    // Runs none of the actions, so the fields keep what the program put in them.
    TModalResult ShowModal(TVCEditWindowActions&) override { return mrCancel; }

  private:
    std::string FOld;
    std::string FNew;
    std::string FConfirm;
};

// Answers OK on whatever it shows selected.
class THeadlessConnectToWindow : public TrpcConfigWindow {
  public:
    void AddEntry(const std::string& line) override { FEntries.push_back(line); }
    int EntryCount() const override { return static_cast<int>(FEntries.size()); }
    int SelectedIndex() const override { return FSelected; }
    void SelectEntry(int index) override { FSelected = index; }
    std::string SelectedText() const override {
        // Gives an empty text for -1 or an index past the end, since SelectEntry stores any index
        // unchecked.
        return FSelected >= 0 && FSelected < EntryCount() ? FEntries[FSelected] : std::string();
    }
    std::string PortText() const override { return FPort; }
    void SetPortText(const std::string& text) override { FPort = text; }
    std::string SSHUsernameText() const override { return FUser; }
    void SetSSHUsernameText(const std::string& text) override { FUser = text; }
    void SetAddressText(const std::string&) override {}
    void EnableOk(bool) override {}
    void Close() override {}
    // OK acts on the entry, port and user set before the call; with no entry selected the index is
    // still -1.
    void ShowModal(TrpcConfigActions& actions) override { actions.btnOkClick(); }

  private:
    std::vector<std::string> FEntries;
    int FSelected = -1;
    std::string FPort;
    std::string FUser;
};

}  // namespace

// The caller owns the window. The headless one needs nothing from the broker.
std::unique_ptr<TSignonWindow> TSignonUserInterface::CreateSignonWindow(TCarrowin&) {
    return std::make_unique<THeadlessSignonWindow>();
}

void TSignonUserInterface::ShowSignonMessage(TCarrowin&) {}

std::optional<std::string> TSignonUserInterface::SelectDivision(const std::vector<std::string>&,
                                                                const std::string&) {
    // The default line is not taken as an answer: without a user no division counts as chosen.
    return std::nullopt;
}

std::unique_ptr<TVCEditWindow> TSignonUserInterface::CreateVCEditWindow(TCarrowin&) {
    return std::make_unique<THeadlessVCEditWindow>();
}

std::unique_ptr<TrpcConfigWindow> TSignonUserInterface::CreateConnectToWindow() {
    return std::make_unique<THeadlessConnectToWindow>();
}

std::optional<TNewServer> TSignonUserInterface::AddServer() {
    return std::nullopt;
}

std::string TSignonUserInterface::AskSSHUsername(TCarrowin&) {
    return "";
}

std::string TSignonUserInterface::AskPlinkPassword(TCarrowin&) {
    return "";
}

// The pointer is read on each call, so a newly installed interface, or a state reset that clears
// it, takes effect at the next call. A reference obtained earlier keeps naming the former object.
TSignonUserInterface& SignonUserInterface() {
    static TSignonUserInterface headless;
    TSignonUserInterface* ui = SignonProcessState().UserInterface;
    return ui ? *ui : headless;
}

// Stores the bare pointer without taking ownership, so an interface about to be destroyed must
// first be replaced, for instance by nullptr.
void SetSignonUserInterface(TSignonUserInterface* ui) {
    SignonProcessState().UserInterface = ui;
}

}  // namespace kestrine

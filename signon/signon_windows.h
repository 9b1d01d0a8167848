#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broker/user_interface.h"

namespace kestrine {

class TCarrowin;

// What the sign-on window's buttons run; the sign-on supplies it.
class TSignonWindowActions {
  public:
    virtual ~TSignonWindowActions() = default;
    virtual void btnOkClick() = 0;
    virtual void btnCancelClick() = 0;
};

// The sign-on window as its logic sees it. The window shows the status line, lets the user type
// the two codes (turned to upper case as typed, shown masked), and calls the actions for its OK
// and Cancel buttons; Tag tells the sign-on whether it closed signed on (1) or not (0).
class TSignonWindow {
  public:
    virtual ~TSignonWindow() = default;

    virtual void SetServerLabel(const std::string& text) = 0;
    virtual void SetVolumeLabel(const std::string& text) = 0;
    virtual void SetUCILabel(const std::string& text) = 0;
    virtual void SetPortLabel(const std::string& text) = 0;
    virtual std::string AccessCode() const = 0;
    virtual void SetAccessCode(const std::string& code) = 0;
    virtual std::string VerifyCode() const = 0;
    virtual void SetVerifyCode(const std::string& code) = 0;
    // The "Change Verify Code" check box.
    virtual bool ChangeVerifyCode() const = 0;
    virtual void FocusAccessCode() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // Ends the modal run.
    virtual void Close() = 0;
    // Shows the window modally until Close; its buttons run the actions.
    virtual void ShowModal(TSignonWindowActions& actions) = 0;

    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

  private:
    int FTag = 0;
};

// What the verify-code change window's controls run; the verify-code change supplies it.
class TVCEditWindowActions {
  public:
    virtual ~TVCEditWindowActions() = default;
    virtual void btnOKClick() = 0;
    virtual void btnCancelClick() = 0;
    virtual void btnHelpClick() = 0;
    // The text of one of the three fields changed.
    virtual void FieldChanged() = 0;
    // The focus left the new-code field.
    virtual void edtNewVCExit() = 0;
};

// The verify-code change window as its logic sees it: three masked fields, OK, Cancel, Help.
class TVCEditWindow {
  public:
    virtual ~TVCEditWindow() = default;

    virtual std::string OldVC() const = 0;
    virtual void SetOldVC(const std::string& code) = 0;
    virtual std::string NewVC() const = 0;
    // Setting the text from the program clears NewVCModified.
    virtual void SetNewVC(const std::string& code) = 0;
    virtual std::string ConfirmVC() const = 0;
    virtual void SetConfirmVC(const std::string& code) = 0;
    // The user changed the new code since the program last set it.
    virtual bool NewVCModified() const = 0;
    // The old code is shown pre-filled: button-face colour, not editable.
    virtual void LockOldVC() = 0;
    virtual void SetOkDefault(bool isDefault) = 0;
    virtual void FocusNewVC() = 0;
    virtual void FocusConfirmVC() = 0;
    // Ends the modal run with a result.
    virtual void Close(TModalResult result) = 0;
    // Shows the window modally; the result it was closed with, mrCancel when closed by its
    // title bar.
    virtual TModalResult ShowModal(TVCEditWindowActions& actions) = 0;
};

// What the Connect To window's controls run.
class TrpcConfigActions {
  public:
    virtual ~TrpcConfigActions() = default;
    // A click or double click in the list.
    virtual void cboServerClick() = 0;
    virtual void btnOkClick() = 0;
    virtual void butCancelClick() = 0;
    virtual void btnNewClick() = 0;
};

// "Connect To" as its logic sees it: the list of entries, the port, SSH user and address
// panels, OK, Cancel, Help and New.
class TrpcConfigWindow {
  public:
    virtual ~TrpcConfigWindow() = default;

    virtual void AddEntry(const std::string& line) = 0;
    virtual int EntryCount() const = 0;
    // -1: nothing selected.
    virtual int SelectedIndex() const = 0;
    virtual void SelectEntry(int index) = 0;
    // The list box's text: the selected line.
    virtual std::string SelectedText() const = 0;
    virtual std::string PortText() const = 0;
    virtual void SetPortText(const std::string& text) = 0;
    virtual std::string SSHUsernameText() const = 0;
    virtual void SetSSHUsernameText(const std::string& text) = 0;
    virtual void SetAddressText(const std::string& text) = 0;
    virtual void EnableOk(bool enabled) = 0;
    // Ends the modal run.
    virtual void Close() = 0;
    // Shows the window modally until Close; its controls run the actions. Closing it empties
    // the list and the port and user panels.
    virtual void ShowModal(TrpcConfigActions& actions) = 0;
};

// What "Add Server" was given.
struct TNewServer {
    std::string Address;
    std::string Port;
    std::string SSHUser;
};

// The windows only the sign-on shows: the sign-on window, the system-use notification, the
// division choice, the verify-code change, Connect To and Add Server. The Qt layer installs a
// windowed implementation (usually the same object as its TUserInterface); without one the sign-on
// window is cancelled, the change window is closed by its title bar, no division is chosen, Connect
// To takes the entry it shows selected and Add Server is cancelled.
class TSignonUserInterface {
  public:
    virtual ~TSignonUserInterface() = default;

    // A new sign-on window for the broker, not yet shown.
    virtual std::unique_ptr<TSignonWindow> CreateSignonWindow(TCarrowin& broker);
    // Shows the system-use notification window for the broker modally.
    virtual void ShowSignonMessage(TCarrowin& broker);
    // Shows the division choice modally with the display lines (in this order) and the default
    // one pre-selected (none when ""); the chosen line, or nothing when none was chosen.
    virtual std::optional<std::string> SelectDivision(const std::vector<std::string>& lines,
                                                      const std::string& defaultLine);
    // A new verify-code change window, not yet shown.
    virtual std::unique_ptr<TVCEditWindow> CreateVCEditWindow(TCarrowin& broker);
    // A new Connect To window, not yet shown; without windows it answers OK on the entry it
    // shows selected.
    virtual std::unique_ptr<TrpcConfigWindow> CreateConnectToWindow();
    // Shows "Add Server" modally; nothing when it was cancelled (always, without windows).
    virtual std::optional<TNewServer> AddServer();
    // The tunnel's prompts for a missing SSH user name and plink password, shown modally; the
    // text typed, also when closed by the title bar. Without windows nothing is typed.
    virtual std::string AskSSHUsername(TCarrowin& broker);
    virtual std::string AskPlinkPassword(TCarrowin& broker);
};

// The process-wide sign-on windows; headless until one is installed.
TSignonUserInterface& SignonUserInterface();
// Installs ui (not owned; it must outlive its use). nullptr goes back to the headless default.
void SetSignonUserInterface(TSignonUserInterface* ui);

}  // namespace kestrine

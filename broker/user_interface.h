#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broker/timer.h"

namespace kestrine {

class TCarrowin;

// The icon of a message box.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, combined with |.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
};
using TMsgDlgButtons = unsigned;

// What a modal window or a message box was closed with.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// The answer of a user who cancels: Cancel, else No, else Abort, else OK.
TModalResult CancellingAnswer(TMsgDlgButtons buttons);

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

// How the toolkit-free core reaches the user. The Qt layer installs a windowed implementation;
// without one the core runs headless. Grows with what the core needs (message boxes, windows,
// bringing the application to the front).
class TUserInterface {
  public:
    virtual ~TUserInterface() = default;

    // Is the screen cursor the default one? Busy work shows the hourglass only then, so an
    // hourglass already set by an outer caller is left to that caller.
    virtual bool IsDefaultCursor() = 0;
    virtual void ShowHourglass() = 0;
    // Back to the default cursor.
    virtual void RestoreCursor() = 0;
    // Handle pending window events once, so a window stays responsive during a wait.
    virtual void ProcessMessages() = 0;

    // What follows answers as a user who cancels wherever there is a choice; the Qt layer and
    // tests override it.

    // Restores a minimised application, shows a hidden main window and brings the application
    // to the front, before a modal window is shown.
    virtual void ForceAppForeground() {}
    // A modal message box; caption "" is the application's own. Returns the button pressed.
    virtual TModalResult MessageBox(const std::string& text, const std::string& caption,
                                    TMsgDlgType icon, TMsgDlgButtons buttons);
    // A message box with an OK button and no icon.
    void ShowMessage(const std::string& text) { MessageBox(text, "", mtCustom, mbOK); }
    // A message box with the error icon and the system's error caption.
    virtual void ShowErrorBox(const std::string& text);
    // The timer a broker's keep-alive runs on. The default never ticks by itself.
    virtual std::unique_ptr<TTimer> CreateTimer();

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
};

// No windows: keeps the cursor state so the busy rules behave as with a screen. Message boxes
// go to standard error (caption and text only; no code is ever in them) and are answered with
// their cancelling button; the sign-on window is cancelled, the change window is closed by its
// title bar, and no division is chosen.
class THeadlessUserInterface : public TUserInterface {
  public:
    bool IsDefaultCursor() override { return !FHourglass; }
    void ShowHourglass() override { FHourglass = true; }
    void RestoreCursor() override { FHourglass = false; }
    void ProcessMessages() override {}

  private:
    bool FHourglass = false;
};

// The process-wide interface; headless until one is installed.
TUserInterface& UserInterface();
// Installs ui (not owned; it must outlive its use). nullptr goes back to the headless default.
void SetUserInterface(TUserInterface* ui);

// Shows the hourglass for its lifetime when the cursor was the default one.
class THourglassScope {
  public:
    THourglassScope();
    ~THourglassScope();
    THourglassScope(const THourglassScope&) = delete;
    THourglassScope& operator=(const THourglassScope&) = delete;

  private:
    bool FShown = false;
};

}  // namespace kestrine

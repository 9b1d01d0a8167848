#pragma once

#include <memory>
#include <string>

#include "broker/timer.h"

namespace kestrine {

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

// How the toolkit-free core reaches the user with what the broker itself shows. The Qt layer
// installs a windowed implementation; without one the core runs headless. The sign-on's own
// windows have their seam in the sign-on.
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
    // One line for whoever looks into a problem: what the core tried and why it gave up. Callers
    // never put a code, password, token or cipher text in it. The default writes it to standard
    // error when the environment variable KESTRINE_DEBUG_LOG is set to anything but "" or "0",
    // else nowhere.
    virtual void DebugLog(const std::string& text);
};

// No windows: keeps the cursor state so the busy rules behave as with a screen. Message boxes
// go to standard error (caption and text only; no code is ever in them) and are answered with
// their cancelling button.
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

// A line for the installed interface's debug log; see TUserInterface::DebugLog.
void DebugLog(const std::string& text);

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

/*
 * Runs a verify-code change from opening the window to the server's answer. ChangeVC blocks in
 * ShowModal with this object as the receiver of the window's events, and FWindow points to the
 * window only for that time. OK checks the fields locally and, if they pass, SendChange makes the
 * remote call; a refusal clears fields and leaves the window open for another try. Errors inside
 * the OK and Help handlers stay in the window, while errors from creating or showing it go to the
 * broker's failure handling.
 */
#include "signon/vc_edit.h"

#include <functional>

#include "broker/carrowin.h"
#include "broker/cipher.h"
#include "signon/sign_on.h"

namespace kestrine {

namespace {

// The length is tested with >=, so a known code of 7 characters leaves the old-code field open and
// one of 8 fills and locks it.
constexpr std::size_t kMinLockedLength = 8;

// An error in a control's handler cannot leave the window's event loop: it is shown in the
// error box, as the sign-on does with every error while its windows are up.
void Guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        UserInterface().ShowErrorBox(error.what());
    }
}

}  // namespace

bool TVCEdit::ChangeVCKnowOldVC(const std::string& oldVC) {
    FOldVC = oldVC;
    FOldVCSet = oldVC.size() >= kMinLockedLength;
    const bool result = ChangeVC();
    FOldVCSet = false;
    return result;
}

bool TVCEdit::ChangeVC() {
    if (FCarrowin == nullptr) {
        return false;
    }
    // The window lives inside the try block, so it is already destroyed when the catch runs;
    // FWindow is cleared there first so that no handler reaches a dead window. The error text is
    // stored before OnCarrowinFailure is called, which lets the callback read it. A callback takes
    // precedence over semRaise: the exception is rethrown only when no callback is set.
    try {
        std::unique_ptr<TVCEditWindow> window =
            SignonUserInterface().CreateVCEditWindow(*FCarrowin);
        if (FOldVCSet) {
            window->SetOldVC(FOldVC);
            window->LockOldVC();
        }
        FWindow = window.get();
        const TModalResult result = window->ShowModal(*this);
        FWindow = nullptr;
        return result == mrOk;
    } catch (const std::exception& error) {
        FWindow = nullptr;
        FCarrowin->SetCarrowinError(error.what());
        if (FCarrowin->OnCarrowinFailure()) {
            FCarrowin->OnCarrowinFailure()(*FCarrowin);
        } else if (FCarrowin->ShowErrorMsgs() == semRaise) {
            throw;
        }
        return false;
    }
}

void TVCEdit::Refuse(const std::string& reason) {
    UserInterface().ShowMessage("Your VERIFY code was not changed.\r" + reason + "\r");
}

void TVCEdit::btnOKClick() {
    if (FWindow == nullptr) {
        return;
    }
    Guarded([this] {
        TVCEditWindow& window = *FWindow;
        // The converted text is written back to the fields first, so the comparisons below and
        // SendChange all work on the same form of the codes.
        window.SetOldVC(UpperCase(window.OldVC()));
        window.SetNewVC(UpperCase(window.NewVC()));
        window.SetConfirmVC(UpperCase(window.ConfirmVC()));
        if (window.NewVC() == window.OldVC()) {
            window.SetNewVC("");
            window.SetConfirmVC("");
            Refuse("The new code is the same as the current one.");
            window.FocusNewVC();
        } else if (window.ConfirmVC() != window.NewVC()) {
            ++FConfirmFailCnt;
            // The count is raised before the test, so mismatches 1 to 3 clear just the
            // confirmation and the fourth clears the new code too. The count starts again at 0
            // once edtNewVCExit sees an edited new code.
            if (FConfirmFailCnt <= 3) {
                window.SetConfirmVC("");
                Refuse("The confirmation code does not match.  Try again.");
                window.FocusConfirmVC();
            } else {
                window.SetNewVC("");
                window.SetConfirmVC("");
                Refuse("The confirmation code does not match.");
                window.FocusNewVC();
            }
        } else {
            SendChange();
        }
        FieldChanged();
    });
}

void TVCEdit::SendChange() {
    TVCEditWindow& window = *FWindow;
    TParamRecord& param = FCarrowin->Param()[0];
    // One literal parameter carries the old, new and confirmation codes, each encoded separately
    // and joined by "^" in that order.
    param.SetPType(TParamType::literal);
    param.SetValue(CipherEncode(window.OldVC()) + "^" + CipherEncode(window.NewVC()) + "^" +
                   CipherEncode(window.ConfirmVC()));
    FCarrowin->SetRemoteProcedure("YQS CVC");
    FCarrowin->Call();
    if (ResultLine(*FCarrowin, 0) == "0") {
        UserInterface().ShowMessage("Your VERIFY CODE has been changed");
        window.Close(mrOk);
        return;
    }
    // Any first line other than "0" is a refusal, with its reason in the second line; a shorter
    // answer gives an empty reason. The old code stays in its field.
    const std::vector<std::string>& lines = FCarrowin->Results();
    const std::string reason = lines.size() >= 2 ? lines[1] : std::string();
    window.SetNewVC("");
    window.SetConfirmVC("");
    Refuse(reason);
    window.FocusNewVC();
}

void TVCEdit::btnCancelClick() {
    if (FWindow == nullptr) {
        return;
    }
    FWindow->SetOldVC(UpperCase(FWindow->OldVC()));
    Refuse("You chose to cancel the change.");
    // Cancelling still reports success to the caller.
    FWindow->Close(mrOk);
}

void TVCEdit::btnHelpClick() {
    Guarded([this] {
        // The text is stored only after the call returns, so a failed call leaves FHelp empty and
        // the next click asks the server again.
        if (FHelp.empty()) {
            FCarrowin->SetRemoteProcedure("YQS AV HELP");
            FCarrowin->Call();
            const std::vector<std::string>& lines = FCarrowin->Results();
            std::string help = "Enter a new verify code and then confirm it.\r\r" +
                               (lines.empty() ? std::string() : lines[0]);
            if (FOldVC.empty()) {
                help = "Enter your current verify code first.\r\n" + help;
            }
            FHelp = help;
        }
        UserInterface().ShowMessage(FHelp);
    });
}

void TVCEdit::FieldChanged() {
    if (FWindow == nullptr) {
        return;
    }
    FWindow->SetOkDefault(!FWindow->OldVC().empty() && !FWindow->NewVC().empty() &&
                          !FWindow->ConfirmVC().empty());
}

void TVCEdit::edtNewVCExit() {
    if (FWindow != nullptr && FWindow->NewVCModified()) {
        FConfirmFailCnt = 0;
    }
}

}  // namespace kestrine

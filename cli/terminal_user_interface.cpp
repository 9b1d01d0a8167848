/*
 * Answers the questions a sign-on raises, at the terminal or, without one, by a fixed reply. When
 * the codes are refused, CreateSignonWindow supplies a window object that drives itself: one
 * presses OK again with the broker's codes so that an expired verify code leads to the change
 * window, the other closes unanswered. The change window reads the new code in pairs of hidden
 * entries until it is closed with a result or the tries run out. SelectDivision matches the
 * division asked for or shows a menu, and leaves the reason for a failure in FDivisionProblem,
 * which the session adds to its sign-on failure message.
 */
#include "cli/terminal_user_interface.h"

#include <charconv>
#include <cstdlib>
#include <ostream>

#include "broker/carrowin.h"
#include "broker/pieces.h"
#include "cli/call_command.h"
#include "platform/plain_text.h"
#include "platform/secret_file.h"
#include "signon/division.h"

namespace kestrine::cli {

namespace {

constexpr int kDivisionTries = 3;

// Closed as soon as it is shown, neither signed on nor cancelled. Preparing it calls the
// server, which empties the broker's reason text, so showing it puts back the reason the codes
// were refused for.
class TUnaskedSignonWindow : public TSignonWindow {
  public:
    // The reason is held by value, since the broker's own text is emptied before ShowModal runs.
    TUnaskedSignonWindow(TCarrowin& broker, std::string reason)
        : FBroker(broker), FReason(std::move(reason)) {}

    void SetServerLabel(const std::string&) override {}
    void SetVolumeLabel(const std::string&) override {}
    void SetUCILabel(const std::string&) override {}
    void SetPortLabel(const std::string&) override {}
    std::string AccessCode() const override { return ""; }
    void SetAccessCode(const std::string&) override {}
    std::string VerifyCode() const override { return ""; }
    void SetVerifyCode(const std::string&) override {}
    bool ChangeVerifyCode() const override { return false; }
    void FocusAccessCode() override {}
    void SetEnabled(bool) override {}
    void Close() override {}
    // No action is called, so nothing is retried. SignOnFailure reads the text put back here, and
    // its "Expired Verify Code" case depends on finding it unchanged.
    void ShowModal(TSignonWindowActions&) override { FBroker.LogIn().SetErrorText(FReason); }

  private:
    TCarrowin& FBroker;
    std::string FReason;
};

// Signs on with the codes given, as a user pressing OK would: the sign-on window's logic then
// finds the code expired and runs the change.
class TExpiredSignonWindow : public TSignonWindow {
  public:
    // Splits what GiveCodes joined: "abc;xyz" gives the access code "abc" and the verify code
    // "xyz". TakeCode refuses a ';' inside either code, so the two pieces cannot shift. Both are
    // this window's own copies, hence the wipe in the destructor.
    explicit TExpiredSignonWindow(const std::string& codes)
        : FAccess(GetPiece(codes, ";", 1)), FVerify(GetPiece(codes, ";", 2)) {}
    ~TExpiredSignonWindow() override {
        WipeSecret(FAccess);
        WipeSecret(FVerify);
    }
    TExpiredSignonWindow(const TExpiredSignonWindow&) = delete;
    TExpiredSignonWindow& operator=(const TExpiredSignonWindow&) = delete;

    void SetServerLabel(const std::string&) override {}
    void SetVolumeLabel(const std::string&) override {}
    void SetUCILabel(const std::string&) override {}
    void SetPortLabel(const std::string&) override {}
    std::string AccessCode() const override { return FAccess; }
    void SetAccessCode(const std::string& code) override { FAccess = code; }
    std::string VerifyCode() const override { return FVerify; }
    void SetVerifyCode(const std::string& code) override { FVerify = code; }
    bool ChangeVerifyCode() const override { return false; }
    void FocusAccessCode() override {}
    void SetEnabled(bool) override {}
    void Close() override { FClosed = true; }
    // The handlers call back into this object: FClosed is set if the OK press led to Close. If it
    // did not, Cancel is pressed, because nobody is there to correct the codes and press again.
    void ShowModal(TSignonWindowActions& actions) override {
        actions.btnOkClick();
        if (!FClosed) {
            actions.btnCancelClick();
        }
    }

  private:
    std::string FAccess;
    std::string FVerify;
    bool FClosed = false;
};

constexpr int kChangeTries = 3;

// The change window on the terminal: the rules first, then the new code and its confirmation,
// typed without echo, tried a few times. End of input closes it as its title bar would.
class TTerminalVCEditWindow : public TVCEditWindow {
  public:
    explicit TTerminalVCEditWindow(TTerminal& terminal) : FTerminal(terminal) {}
    ~TTerminalVCEditWindow() override {
        WipeSecret(FOld);
        WipeSecret(FNew);
        WipeSecret(FConfirm);
    }
    TTerminalVCEditWindow(const TTerminalVCEditWindow&) = delete;
    TTerminalVCEditWindow& operator=(const TTerminalVCEditWindow&) = delete;

    std::string OldVC() const override { return FOld; }
    void SetOldVC(const std::string& code) override { FOld = code; }
    std::string NewVC() const override { return FNew; }
    // A value set by the window's logic does not count as typed, so the flag is cleared. ShowModal
    // writes FNew directly and raises the flag itself.
    void SetNewVC(const std::string& code) override {
        FNew = code;
        FModified = false;
    }
    std::string ConfirmVC() const override { return FConfirm; }
    void SetConfirmVC(const std::string& code) override { FConfirm = code; }
    bool NewVCModified() const override { return FModified; }
    void LockOldVC() override {}
    void SetOkDefault(bool) override {}
    void FocusNewVC() override {}
    void FocusConfirmVC() override {}
    // Only records the result; the loop in ShowModal sees it before the next attempt and stops.
    // mrNone stands for a window still open.
    void Close(TModalResult result) override { FResult = result; }
    TModalResult ShowModal(TVCEditWindowActions& actions) override {
        actions.btnHelpClick();
        for (int attempt = 0; attempt < kChangeTries && FResult == mrNone; ++attempt) {
            std::optional<std::string> fresh = FTerminal.ReadSecret("New verify code: ");
            if (!fresh) {
                return mrCancel;
            }
            std::optional<std::string> again = FTerminal.ReadSecret("New verify code again: ");
            if (!again) {
                return mrCancel;
            }
            // Copied and wiped rather than moved: a short string moved keeps its bytes.
            FNew = *fresh;
            WipeSecret(*fresh);
            FModified = true;
            FConfirm = *again;
            WipeSecret(*again);
            // All fields and the modified flag are in place before the handlers run, as those read
            // them back through the getters. The order is that of a user at a window: typing,
            // leaving the field, then OK.
            actions.FieldChanged();
            actions.edtNewVCExit();
            actions.btnOKClick();
        }
        // Still open after three pairs counts as a cancel, so the caller never gets mrNone.
        return FResult == mrNone ? mrCancel : FResult;
    }

  private:
    TTerminal& FTerminal;
    std::string FOld;
    std::string FNew;
    std::string FConfirm;
    bool FModified = false;
    TModalResult FResult = mrNone;
};

std::string ListOf(const std::vector<std::string>& lines) {
    std::string list;
    for (const std::string& line : lines) {
        list += (list.empty() ? "" : ", ") + line;
    }
    return list;
}

}  // namespace

TTerminalUserInterface::TTerminalUserInterface(TTerminal& terminal, std::ostream& err,
                                               std::string division)
    : FTerminal(terminal), FErr(err), FDivision(std::move(division)) {}

// Goes to the error stream rather than the terminal, so the text is written even when there is no
// terminal to ask on.
TModalResult TTerminalUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                                TMsgDlgType, TMsgDlgButtons buttons) {
    FErr << "kestrine-cli: " << (caption.empty() ? "" : caption + ": ") << WithLineFeeds(text)
         << "\n";
    // Nobody answers: the cancelling button, as without any interface.
    return CancellingAnswer(buttons);
}

std::unique_ptr<TSignonWindow> TTerminalUserInterface::CreateSignonWindow(TCarrowin& broker) {
    // The change needs all three: the expired reason, a terminal to type the new code on, and
    // codes to sign on with again. A token sign-on gives the broker no codes, so it gets the
    // unasked window.
    if (broker.LogIn().ErrorText() == "Expired Verify Code" && FTerminal.Available() &&
        !broker.AccessVerifyCodes().empty()) {
        return std::make_unique<TExpiredSignonWindow>(broker.AccessVerifyCodes());
    }
    return std::make_unique<TUnaskedSignonWindow>(broker, broker.LogIn().ErrorText());
}

// An empty name means no terminal, end of input or an empty line alike.
std::string TTerminalUserInterface::AskSSHUsername(TCarrowin&) {
    if (!FTerminal.Available()) {
        return "";
    }
    return FTerminal.ReadLine("SSH user name: ").value_or("");
}

std::string TTerminalUserInterface::AskPlinkPassword(TCarrowin&) {
    // The environment comes first, so a script needs no terminal; a variable set to nothing counts
    // as unset.
    if (const char* value = std::getenv(kSSHPasswordVariable); value != nullptr && *value != '\0') {
        return value;
    }
    if (!FTerminal.Available()) {
        return "";
    }
    return FTerminal.ReadSecret("Plink password: ").value_or("");
}

std::unique_ptr<TVCEditWindow> TTerminalUserInterface::CreateVCEditWindow(TCarrowin&) {
    return std::make_unique<TTerminalVCEditWindow>(FTerminal);
}

std::optional<std::string> TTerminalUserInterface::SelectDivision(
    const std::vector<std::string>& lines, const std::string& defaultLine) {
    // Cleared first, so a later sign-on of the same session does not report an earlier failure.
    FDivisionProblem.clear();
    if (!FDivision.empty()) {
        for (const std::string& line : lines) {
            // The identifier must match exactly, but the whole line is returned. No match fails
            // without falling back to the menu.
            if (DivisionIdentifier(line) == FDivision) {
                return line;
            }
        }
        FDivisionProblem =
            "division " + FDivision + " is not one of this user's divisions: " + ListOf(lines);
        return std::nullopt;
    }
    // The default line is not taken unasked: without a terminal the user has to name the division.
    if (!FTerminal.Available()) {
        FDivisionProblem =
            "this user works in several divisions; choose one with --division ID: " + ListOf(lines);
        return std::nullopt;
    }
    return AskDivision(lines, defaultLine);
}

// With three lines and the second as default, the prompt is "Division number [2]: "; an empty
// answer gives 2 and returns lines[1], while "4" is out of range and asks again. Three unusable
// answers or end of input return nothing.
std::optional<std::string> TTerminalUserInterface::AskDivision(
    const std::vector<std::string>& lines, const std::string& defaultLine) {
    std::string menu = "This user works in several divisions:\n";
    std::size_t defaultNumber = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // An empty defaultLine means no default, and must not match an empty line. defaultNumber
        // then stays 0, which no menu entry has.
        const bool isDefault = !defaultLine.empty() && lines[i] == defaultLine;
        if (isDefault) {
            defaultNumber = i + 1;
        }
        menu += "  " + std::to_string(i + 1) + ") " + lines[i] + (isDefault ? "  [default]" : "") +
                "\n";
    }
    FTerminal.Write(menu);
    const std::string prompt =
        "Division number" +
        (defaultNumber ? " [" + std::to_string(defaultNumber) + "]" : std::string()) + ": ";
    for (int attempt = 0; attempt < kDivisionTries; ++attempt) {
        const std::optional<std::string> answer = FTerminal.ReadLine(prompt);
        if (!answer) {
            break;
        }
        long long number = 0;
        if (answer->empty()) {
            number = static_cast<long long>(defaultNumber);
        } else if (!ParseDecimal(*answer, 1, static_cast<long long>(lines.size()), number)) {
            number = 0;
        }
        // An unreadable answer and an empty one without a default both arrive as 0 and are turned
        // away here, which also keeps number - 1 from going below zero.
        if (number >= 1 && number <= static_cast<long long>(lines.size())) {
            return lines[static_cast<std::size_t>(number - 1)];
        }
        FTerminal.Write("Type a number from 1 to " + std::to_string(lines.size()) + ".\n");
    }
    FDivisionProblem = "no division was chosen";
    return std::nullopt;
}

}  // namespace kestrine::cli

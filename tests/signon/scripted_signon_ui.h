/*
 * Plays the user for the sign-on's windows and prompts. The create methods hand out windows owned
 * by the caller, whose ShowModal runs a script stored in this object; the prompts count themselves
 * and return a prepared answer. Each window keeps a reference to this object, which therefore has
 * to outlive it. What a test wants to know after a window is gone is copied back here.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signon/signon_windows.h"
#include "tests/broker/scripted_ui.h"

namespace kestrine::test {

// The scripted user interface with the sign-on's windows: their answers are set by a test
// before the code runs. Installs itself as both seams for its lifetime.
class TScriptedSignonUserInterface : public TScriptedUserInterface, public TSignonUserInterface {
  public:
    // A sign-on window run by a script in place of a user.
    class TScriptedSignonWindow : public TSignonWindow {
      public:
        explicit TScriptedSignonWindow(TScriptedSignonUserInterface& ui) : FUi(ui) {}
        void SetServerLabel(const std::string& text) override { Server = text; }
        void SetVolumeLabel(const std::string& text) override { Volume = text; }
        void SetUCILabel(const std::string& text) override { UCI = text; }
        void SetPortLabel(const std::string& text) override { Port = text; }
        std::string AccessCode() const override { return Access; }
        void SetAccessCode(const std::string& code) override { Access = code; }
        std::string VerifyCode() const override { return Verify; }
        void SetVerifyCode(const std::string& code) override { Verify = code; }
        bool ChangeVerifyCode() const override { return ChangeBox; }
        void FocusAccessCode() override { ++AccessFocused; }
        // Keeps the whole sequence, so that a script can see a window disabled and enabled again,
        // which the last value alone would hide.
        void SetEnabled(bool enabled) override { EnabledLog.push_back(enabled); }
        void Close() override { Closed = true; }
        void ShowModal(TSignonWindowActions& actions) override {
            ++FUi.SignonWindowsShown;
            // Cleared at each showing, so the flag tells about the latest one when the same window
            // is shown again.
            Closed = false;
            if (FUi.SignonScript) {
                FUi.SignonScript(*this, actions);
            } else {
                // Without a script the user is taken to cancel.
                actions.btnCancelClick();
            }
        }
        ~TScriptedSignonWindow() override {
            // The code under test owns the window and destroys it before the test can look, so its
            // state is saved here. A later window replaces the snapshot. EnabledLog and ChangeBox
            // are not part of it and can be read only while the window lives.
            FUi.LastSignonWindow = std::make_unique<TSnapshot>(
                TSnapshot{Server, Volume, UCI, Port, Access, Verify, Tag(), Closed, AccessFocused});
        }

        std::string Server, Volume, UCI, Port, Access, Verify;
        bool ChangeBox = false;
        bool Closed = false;
        int AccessFocused = 0;
        std::vector<bool> EnabledLog;

      private:
        TScriptedSignonUserInterface& FUi;
    };

    // What a sign-on window showed when it was destroyed.
    struct TSnapshot {
        // The window's destructor fills these by position, so their order has to match its list;
        // two strings swapped would still compile.
        std::string Server, Volume, UCI, Port, Access, Verify;
        int Tag;
        bool Closed;
        int AccessFocused;
    };

    // A change window run by a script.
    class TScriptedVCEditWindow : public TVCEditWindow {
      public:
        explicit TScriptedVCEditWindow(TScriptedSignonUserInterface& ui) : FUi(ui) {}
        std::string OldVC() const override { return Old; }
        void SetOldVC(const std::string& code) override { Old = code; }
        std::string NewVC() const override { return New; }
        void SetNewVC(const std::string& code) override {
            New = code;
            // Text set by the program does not count as modified; TypeNew sets the flag for text
            // typed by the user.
            Modified = false;
        }
        std::string ConfirmVC() const override { return Confirm; }
        void SetConfirmVC(const std::string& code) override { Confirm = code; }
        bool NewVCModified() const override { return Modified; }
        void LockOldVC() override { Locked = true; }
        void SetOkDefault(bool isDefault) override { OkDefault = isDefault; }
        void FocusNewVC() override { Focus = "new"; }
        void FocusConfirmVC() override { Focus = "confirm"; }
        // Only notes the result. The script runs on to its end, and if it closes the window twice,
        // the last result counts.
        void Close(TModalResult result) override { Result = result; }
        TModalResult ShowModal(TVCEditWindowActions& actions) override {
            ++FUi.VCWindowsShown;
            // Copied before the script runs, so these tell what the program put into the window
            // and not what the script typed.
            FUi.LastVCLocked = Locked;
            FUi.LastVCOld = Old;
            // Forgets the result of an earlier showing, which would otherwise be returned if this
            // script does not close the window.
            Result = mrNone;
            if (FUi.VCScript) {
                FUi.VCScript(*this, actions);
            }
            // A script that never closed the window leaves it by its title bar.
            return Result == mrNone ? mrCancel : Result;
        }

        // What a user typing into the fields does.
        void TypeNew(TVCEditWindowActions& actions, const std::string& code) {
            New = code;
            // Text and flag are both set before FieldChanged, so the handler already sees the new
            // state.
            Modified = true;
            actions.FieldChanged();
        }
        // Leaves Modified alone, because that flag is about the new code only.
        void TypeConfirm(TVCEditWindowActions& actions, const std::string& code) {
            Confirm = code;
            actions.FieldChanged();
        }
        void TypeOld(TVCEditWindowActions& actions, const std::string& code) {
            Old = code;
            actions.FieldChanged();
        }

        std::string Old, New, Confirm, Focus;
        bool Modified = false;
        bool Locked = false;
        bool OkDefault = false;
        TModalResult Result = mrNone;

      private:
        TScriptedSignonUserInterface& FUi;
    };

    TScriptedSignonUserInterface() { SetSignonUserInterface(this); }
    // Passes null and not the interface that was set before, so these objects are meant to live
    // one at a time.
    ~TScriptedSignonUserInterface() override { SetSignonUserInterface(nullptr); }

    std::unique_ptr<TSignonWindow> CreateSignonWindow(TCarrowin&) override {
        return std::make_unique<TScriptedSignonWindow>(*this);
    }
    void ShowSignonMessage(TCarrowin&) override { ++NotificationsShown; }
    std::optional<std::string> SelectDivision(const std::vector<std::string>& lines,
                                              const std::string& defaultLine) override {
        ++DivisionWindowsShown;
        // Each window overwrites the lines and the default of the one before; only the count adds
        // up.
        DivisionLines = lines;
        DivisionDefault = defaultLine;
        return DivisionAnswer;
    }
    std::unique_ptr<TVCEditWindow> CreateVCEditWindow(TCarrowin&) override {
        return std::make_unique<TScriptedVCEditWindow>(*this);
    }
    std::string AskSSHUsername(TCarrowin&) override {
        ++UsernamePrompts;
        return UsernameAnswer;
    }
    std::string AskPlinkPassword(TCarrowin&) override {
        ++PasswordPrompts;
        return PasswordAnswer;
    }

    std::function<void(TScriptedSignonWindow&, TSignonWindowActions&)> SignonScript;
    int SignonWindowsShown = 0;
    // Null until a sign-on window has been destroyed, so a test has to check it before reading
    // from it.
    std::unique_ptr<TSnapshot> LastSignonWindow;

    int NotificationsShown = 0;

    // No value means the user cancelled, which is also the state at the start.
    std::optional<std::string> DivisionAnswer;
    int DivisionWindowsShown = 0;
    std::vector<std::string> DivisionLines;
    std::string DivisionDefault;

    std::function<void(TScriptedVCEditWindow&, TVCEditWindowActions&)> VCScript;
    int VCWindowsShown = 0;
    bool LastVCLocked = false;
    std::string LastVCOld;

    std::string UsernameAnswer;
    int UsernamePrompts = 0;
    std::string PasswordAnswer;
    int PasswordPrompts = 0;
};

}  // namespace kestrine::test

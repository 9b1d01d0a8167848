/*
 * Answers the user interface calls of the code under test without showing anything, and keeps what
 * would have been shown. Message boxes take their answers from a queue the test fills beforehand,
 * while error boxes and debug lines are only stored. Because the destructor clears the installed
 * interface, one instance should be gone before the next is made.
 */
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "broker/user_interface.h"

namespace kestrine::test {

// A user interface whose answers a test sets before the code runs, with a record of what was
// shown. Installs itself for its lifetime.
class TScriptedUserInterface : public TUserInterface {
  public:
    struct TShownMessage {
        std::string Text;
        std::string Caption;
        TMsgDlgType Icon;
        TMsgDlgButtons Buttons;
    };

    TScriptedUserInterface() { SetUserInterface(this); }
    ~TScriptedUserInterface() override { SetUserInterface(nullptr); }

    bool IsDefaultCursor() override { return !Hourglass; }
    void ShowHourglass() override { Hourglass = true; }
    void RestoreCursor() override { Hourglass = false; }
    void ProcessMessages() override {}

    void ForceAppForeground() override { ++Foregrounded; }
    TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgDlgType icon,
                            TMsgDlgButtons buttons) override {
        // Recorded before the answer is chosen, so each box appears in Messages whether or not an
        // answer was queued for it.
        Messages.push_back({text, caption, icon, buttons});
        // Answers are used up from the front. With one queued, the first box gets it and the
        // second falls through to mrOk.
        if (!MessageAnswers.empty()) {
            TModalResult answer = MessageAnswers.front();
            MessageAnswers.pop_front();
            return answer;
        }
        return mrOk;
    }
    // Kept apart from Messages, so MessageTexts does not include error boxes.
    void ShowErrorBox(const std::string& text) override { ErrorBoxes.push_back(text); }
    void DebugLog(const std::string& text) override { DebugLines.push_back(text); }

    // The texts of the message boxes shown, in order.
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const TShownMessage& m : Messages) {
            texts.push_back(m.Text);
        }
        return texts;
    }

    bool Hourglass = false;
    int Foregrounded = 0;
    std::vector<TShownMessage> Messages;
    std::deque<TModalResult> MessageAnswers;
    std::vector<std::string> ErrorBoxes;
    std::vector<std::string> DebugLines;
};

}  // namespace kestrine::test

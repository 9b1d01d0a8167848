/*
 * Sends what the core wants to show to a single process-wide interface: the one whose pointer the
 * process state holds, or a headless object built on first use. The pointer is looked up at each
 * call, so a newly installed interface takes effect at once. Base class defaults answer prompts by
 * cancelling.
 */
#include "broker/user_interface.h"

#include <cstdlib>
#include <iostream>

#include "broker/process_state.h"

namespace kestrine {

// The first match wins, whatever the mask's bit order: mbYes | mbNo gives mrNo, and adding
// mbCancel turns that into mrCancel.
TModalResult CancellingAnswer(TMsgDlgButtons buttons) {
    if (buttons & mbCancel) {
        return mrCancel;
    }
    if (buttons & mbNo) {
        return mrNo;
    }
    if (buttons & mbAbort) {
        return mrAbort;
    }
    return mrOk;
}

TModalResult TUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                        TMsgDlgType, TMsgDlgButtons buttons) {
    std::cerr << (caption.empty() ? std::string() : caption + ": ") << text << std::endl;
    return CancellingAnswer(buttons);
}

void TUserInterface::ShowErrorBox(const std::string& text) {
    MessageBox(text, "Error", mtError, mbOK);
}

std::unique_ptr<TTimer> TUserInterface::CreateTimer() {
    return std::make_unique<TTimer>();
}

void TUserInterface::DebugLog(const std::string& text) {
    const char* enabled = std::getenv("KESTRINE_DEBUG_LOG");
    if (enabled != nullptr && *enabled != '\0' && std::string(enabled) != "0") {
        std::cerr << "debug: " << text << std::endl;
    }
}

void DebugLog(const std::string& text) {
    UserInterface().DebugLog(text);
}

TUserInterface& UserInterface() {
    static THeadlessUserInterface headless;
    TUserInterface* ui = ProcessState().UserInterface;
    return ui ? *ui : headless;
}

void SetUserInterface(TUserInterface* ui) {
    ProcessState().UserInterface = ui;
}

THourglassScope::THourglassScope() {
    // In nested scopes only the outermost finds the default cursor and sets FShown, so an inner
    // destructor leaves the hourglass up.
    if (UserInterface().IsDefaultCursor()) {
        UserInterface().ShowHourglass();
        FShown = true;
    }
}

THourglassScope::~THourglassScope() {
    if (FShown) {
        UserInterface().RestoreCursor();
    }
}

}  // namespace kestrine

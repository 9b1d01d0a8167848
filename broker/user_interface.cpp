#include "broker/user_interface.h"

namespace kestrine {

namespace {

TUserInterface*& Installed() {
    static TUserInterface* ui = nullptr;
    return ui;
}

}  // namespace

TUserInterface& UserInterface() {
    static THeadlessUserInterface headless;
    TUserInterface* ui = Installed();
    return ui ? *ui : headless;
}

void SetUserInterface(TUserInterface* ui) {
    Installed() = ui;
}

THourglassScope::THourglassScope() {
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

/*
 * Decides which user interface shows errors and help, and supplies a headless one that prints to
 * standard error. An installed pointer takes precedence; without one, a single static default
 * object answers.
 */
#include "dataaccess/tarq_user_interface.h"

#include <cstdio>

#include "broker/process_state.h"

namespace kestrine {

namespace {

TTarqUserInterface& Headless() {
    static TTarqUserInterface headless;
    return headless;
}

// The installed one; nullptr is the headless default.
TTarqUserInterface*& Installed() {
    static TProcessWide<TTarqUserInterface*> installed(nullptr);
    return *installed;
}

void WriteLines(const std::string& heading, const TTarqStringList& lines) {
    std::fprintf(stderr, "%s\n", heading.c_str());
    for (int i = 0; i < lines.Count(); ++i) {
        std::fprintf(stderr, "  %s\n", lines[i].c_str());
    }
}

}  // namespace

// Headless: the texts go to standard error, nothing waits.
void TTarqUserInterface::ShowErrorWindow(const TTarqErrorObj& error, bool, const TTarqHelpList&) {
    WriteLines("Error # " + error.ErrorNumber() + " Report", error.ErrorText());
}

void TTarqUserInterface::ShowHelpWindow(const TTarqHelpObj& help) {
    WriteLines("Help Display", help.HelpText());
}

// Without windows there is no problem list to open, close or forget.
void TTarqUserInterface::ShowProblemList(TTarqFiler&) {}
void TTarqUserInterface::CloseProblemList(TTarqFiler&) {}
void TTarqUserInterface::ForgetFiler(TTarqFiler&) {}

TTarqUserInterface& TarqUserInterface() {
    // Resolved afresh on each call, so a reference kept by a caller does not follow a later
    // SetTarqUserInterface.
    return Installed() ? *Installed() : Headless();
}

void SetTarqUserInterface(TTarqUserInterface* ui) {
    Installed() = ui;
}

}  // namespace kestrine

#pragma once

#include <string>

#include "dataaccess/tarq_objects.h"

namespace kestrine {

class TTarqFiler;

// A panel that shows one line of field help.
class TTarqDisplayPanel {
  public:
    virtual ~TTarqDisplayPanel() = default;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
};

// How the access components reach the user beyond message boxes (those go through the broker's
// user interface): the error and help windows, the filer's problem list and the question beep.
// The default runs headless; the Qt layer installs real windows.
class TTarqUserInterface {
  public:
    virtual ~TTarqUserInterface() = default;

    // The error window, modal: caption "Error # <number> Report", file, field, IENS and text;
    // the Help button only when helpButton, showing every help text of helpList in order.
    virtual void ShowErrorWindow(const TTarqErrorObj& error, bool helpButton,
                                 const TTarqHelpList& helpList);
    // The help window, modal: caption "Help Display" and the text.
    virtual void ShowHelpWindow(const TTarqHelpObj& help);
    // The filer's problem window, shown without blocking, listing its DataProblemList.
    virtual void ShowProblemList(TTarqFiler& filer);
    // Closes the filer's problem window when it is open.
    virtual void CloseProblemList(TTarqFiler& filer);
    // Forgets a filer that is going away.
    virtual void ForgetFiler(TTarqFiler& filer);
    virtual void QuestionBeep() {}
};

// The process-wide interface; headless until one is installed.
TTarqUserInterface& TarqUserInterface();
// Installs ui (not owned). nullptr goes back to the headless default.
void SetTarqUserInterface(TTarqUserInterface* ui);

}  // namespace kestrine

#pragma once

#include <cstdint>
#include <string>

#include "grid/grid_types.h"

class QPrinter;
class QWidget;

namespace kestrine {

// What the grid asks of the desktop: message boxes, the printer list and the print dialog.
// Tests put a scripted one in place so nothing waits for a person.
class TGridPlatform {
  public:
    virtual ~TGridPlatform() = default;

    // An error message box with an OK button.
    virtual void ShowError(QWidget* parent, const std::string& text) = 0;
    // True when the printer list is not empty.
    virtual bool PrinterInstalled() = 0;
    // The print dialog with the selection range offered. False when cancelled; otherwise the
    // chosen range and copies are returned and the printer is set up as chosen.
    virtual bool ExecutePrintDialog(QWidget* parent, QPrinter& printer, TPrintRange& range,
                                    uint32_t& copies) = 0;

    // Real windows and the system's printers.
    static TGridPlatform& Desktop();
};

}  // namespace kestrine

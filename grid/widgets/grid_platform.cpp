/*
 * Answers the grid's requests to the desktop with Qt's message box, printer list and print dialog,
 * through one shared object that keeps no state between calls.
 */
#include "grid/widgets/grid_platform.h"

#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace kestrine {

namespace {

class TDesktopGridPlatform : public TGridPlatform {
  public:
    void ShowError(QWidget* parent, const std::string& text) override {
        QMessageBox::critical(parent, QStringLiteral("Error"), QString::fromStdString(text),
                              QMessageBox::Ok);
    }

    bool PrinterInstalled() override { return !QPrinterInfo::availablePrinters().isEmpty(); }

    bool ExecutePrintDialog(QWidget* parent, QPrinter& printer, TPrintRange& range,
                            uint32_t& copies) override {
        QPrintDialog dialog(&printer, parent);
        // Without this option the dialog would not let the user choose the selection, and the
        // first case below could not arise.
        dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
        if (dialog.exec() != QDialog::Accepted) {
            // After a cancel, range and copies keep the values the caller gave them.
            return false;
        }
        switch (dialog.printRange()) {
            case QAbstractPrintDialog::Selection:
                range = prSelection;
                break;
            case QAbstractPrintDialog::PageRange:
                range = prPageNums;
                break;
            default:
                range = prAllPages;
                break;
        }
        // The dialog writes its settings into the printer, so the count is read from there after
        // acceptance.
        copies = static_cast<uint32_t>(printer.copyCount());
        return true;
    }
};

}  // namespace

TGridPlatform& TGridPlatform::Desktop() {
    // Built on the first call and shared by later ones, so callers must not delete it.
    static TDesktopGridPlatform platform;
    return platform;
}

}  // namespace kestrine

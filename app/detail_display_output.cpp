/*
 * Exports the main grid to a file for a spreadsheet, prints it, and removes the exported file
 * again. The file's path is not stored: ExportFile builds it from the folder in lblDir, the two
 * date boxes and FExportKind, so a file must be deleted before any of these change. Export and
 * print both pass ReadyForOutput first, and reach dialogs and the spreadsheet through
 * TDisplayPlatform::Current().
 */
#include "app/detail_display.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPrinter>

#include "app/detail_display_parts.h"
#include "app/display_platform.h"
#include "app/window_layout.h"
#include "broker/carrowin.h"
#include "broker/widgets/dialog_answers.h"
#include "orders/display_settings.h"

namespace kestrine {

std::string TfrmDataTool::ExportFile() const {
    return ExportFileOf(
        ExportFileName(lblDir->text().toStdString(), edtBegDate->text().toStdString(),
                       edtEndDate->text().toStdString()),
        FExportKind);
}

void TfrmDataTool::DeleteExportFile() {
    const std::string file = ExportFile();
    if (!file.empty()) {
        // A file the spreadsheet still holds open stays, without a word.
        QFile::remove(Q(file));
    }
}

// Row 0 holds the headings, so row 1 is the first that can hold a record; an empty date there
// counts as no data.
bool TfrmDataTool::HoldsData() const {
    return !GrdMain->CellView(kDateColumn, 1).empty();
}

void TfrmDataTool::btnCloseClick() {
    DeleteExportFile();
    close();
}

void TfrmDataTool::btnExcelExit() {
    DeleteExportFile();
}

// Checks in a fixed order and shows at most one message. While the window is busy it refuses
// silently; the two messages differ between export and print, so the caller passes them.
bool TfrmDataTool::ReadyForOutput(const TDisplayMessage& notSignedOn,
                                  const TDisplayMessage& noData) {
    if (FBusy) {
        return false;
    }
    if (!SignedOn()) {
        Message(notSignedOn);
        return false;
    }
    if (!HoldsData()) {
        Message(noData);
        return false;
    }
    return true;
}

void TfrmDataTool::btnExcelClick() {
    if (!ReadyForOutput(kMsgExportNotSignedOn, kMsgExportNoData)) {
        return;
    }
    // The old file has to go while lblDir still names its folder. Clearing the label afterwards
    // also makes an empty label mean that no folder was chosen this time.
    DeleteExportFile();
    lblDir->clear();
    Message(kMsgSecurityReminder);
    // The dialog works on a copy, so FExportKind and the stored kind change only when a folder was
    // really chosen.
    TExportKind kind = FExportKind;
    const std::optional<QString> folder = TDisplayPlatform::Current().ChooseFolder(
        this, FLayout->ExportFolder(Q(DefaultExportFolder(QDir::homePath().toStdString()))), kind);
    if (folder && !folder->isEmpty()) {
        FLayout->SetExportFolder(*folder);
        FExportKind = kind;
        StoreExportKind(kind);
        lblDir->setText(*folder);
        lblDir->adjustSize();
    }
    // The dialogs above run their own event loops, so the grid is asked again for data before
    // writing.
    if (!lblDir->text().isEmpty() && HoldsData()) {
        const std::string file = ExportFile();
        if (FExportKind == TExportKind::Workbook) {
            GrdMain->SaveToFile(file, [&] {
                WriteWorkbookFile(GrdMain->Model(), OrderCellKinds(), FLocale, file);
            });
        } else {
            // The file is opened by a spreadsheet: a server's text must not run there as a
            // formula, and without the mark a spreadsheet reads it in the system's code page.
            GrdMain->SaveToCSV(file, TCsvCells::FormulasGuarded, CsvByteOrderMark());
        }
        if (!TDisplayPlatform::Current().OpenDocument(Q(file))) {
            // The user would otherwise wait for a spreadsheet that never comes.
            const bool workbook = FExportKind == TExportKind::Workbook;
            ShowMessage(
                this,
                QString::fromUtf8(workbook ? kNoWorkbookProgramText : kNoCsvProgramText)
                    .arg(Q(file)),
                QString::fromUtf8(workbook ? kNoWorkbookProgramCaption : kNoCsvProgramCaption),
                QMessageBox::Warning, QMessageBox::Ok);
        }
    } else if (lblDir->text().isEmpty() && HoldsData()) {
        Message(kMsgNoDirectory);
    }
}

void TfrmDataTool::btnPrintClick() {
    if (!ReadyForOutput(kMsgNotSignedOn, kMsgPrintNoData)) {
        return;
    }
    QPrinter& printer = GrdMain->Printer();
    const QPageLayout::Orientation noted = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Landscape);
    // Puts the orientation back when the method ends, whether the user prints, cancels or an
    // exception passes through, so landscape does not stay on the grid's printer.
    struct TRestore {
        QPrinter& P;
        QPageLayout::Orientation O;
        ~TRestore() { P.setPageOrientation(O); }
    } restore{printer, noted};
    if (TDisplayPlatform::Current().ConfirmPrint(this, printer)) {
        GrdMain->PrintOptions().SetPageTitle(PrintTitle(
            FBroker.Server(), edtBegDate->text().toStdString(), edtEndDate->text().toStdString(),
            DateToText(SerialOf(QDate::currentDate()), FLocale)));
        GrdMain->PrintOptions().SetToRow(static_cast<uint32_t>(GrdMain->RowCount()));
        GrdMain->Print();
    }
}

}  // namespace kestrine

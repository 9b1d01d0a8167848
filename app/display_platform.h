#pragma once

#include <QString>

#include <optional>

#include "orders/workbook_writer.h"

class QPrinter;
class QWidget;

namespace kestrine {

// What the detail display asks of the desktop: a folder, a confirmed print dialog, a document
// opened with its program. Tests put their own answers in place before the window asks.
class TDisplayPlatform {
  public:
    virtual ~TDisplayPlatform() = default;

    // The folder dialog starting at `start`; the user may type a folder that does not exist
    // yet, which is created (with its parents) once they agree. Its file type offers the
    // export's kinds, `kind` first; `kind` takes the one chosen. Nothing when cancelled.
    virtual std::optional<QString> ChooseFolder(QWidget* parent, const QString& start,
                                                TExportKind& kind);
    // The print dialog for the printer; true when confirmed.
    virtual bool ConfirmPrint(QWidget* parent, QPrinter& printer);
    // The document opened with the desktop's program for its type; the program is not waited
    // for. False when the desktop has no way to open it.
    virtual bool OpenDocument(const QString& path);

    // The one in use; the desktop's own unless one is set (not owned; nullptr: the desktop's).
    static TDisplayPlatform& Current();
    static void SetCurrent(TDisplayPlatform* platform);
};

// The folder dialog's file types.
inline constexpr const char* kExportKindCsv = "CSV file (*.csv)";
inline constexpr const char* kExportKindWorkbook = "Excel workbook (*.xlsx)";

// The help context of the folder dialog's Help button.
inline constexpr int kFolderDialogHelpContext = 1000;

}  // namespace kestrine

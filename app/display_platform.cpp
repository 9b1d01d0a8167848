/*
 * Provides the desktop services the display needs: choosing an export folder, confirming a print
 * and opening a document. Callers go through TDisplayPlatform::Current(), which returns the object
 * given to SetCurrent or, without one, a built-in desktop object. ChooseFolder runs TFolderDialog,
 * a Qt folder dialog that can also create the folder and ask for the kind of export file.
 */
#include "app/display_platform.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>

#include "broker/process_state.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "orders/display_logic.h"

namespace kestrine {
namespace {

// The platform put in place of the desktop's; nullptr is the desktop's.
TDisplayPlatform*& Installed() {
    static TProcessWide<TDisplayPlatform*> installed(nullptr);
    return *installed;
}

// A folder dialog that takes the name of a folder not made yet: it asks, and makes it.
class TFolderDialog : public QFileDialog {
  public:
    TFolderDialog(QWidget* parent, const QString& start, TExportKind kind) : QFileDialog(parent) {
        // Needed for everything that follows: the buttons, the name edit and the type box are
        // looked up as child widgets, and a native dialog has none of them.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::ShowDirsOnly, true);
        setFileMode(QFileDialog::Directory);
        setAcceptMode(QFileDialog::AcceptOpen);
        setDirectory(start);
        if (auto* buttons = findChild<QDialogButtonBox*>()) {
            buttons->addButton(QDialogButtonBox::Help);
            connect(buttons, &QDialogButtonBox::helpRequested, this,
                    [] { ApplicationHelpContext(kFolderDialogHelpContext); });
        }
        OfferExportKinds(kind);
    }

    TExportKind Kind() const {
        // Index 1 is the workbook, matching the order in which OfferExportKinds fills the box; the
        // two must change together.
        return FKinds && FKinds->currentIndex() == 1 ? TExportKind::Workbook : TExportKind::Csv;
    }

    // Creates a missing folder before the base class sees the name, since that accepts only an
    // existing one. With /home/u open, typing "a/b" gives /home/u/a/b, and mkpath makes both
    // levels; a full path is taken as it stands.
    void accept() override {
        const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text().trimmed() : QString();
        if (!typed.isEmpty()) {
            const QString path = QDir(directory()).absoluteFilePath(typed);
            if (!QDir(path).exists()) {
                const auto answer =
                    ShowMessage(this, QString::fromUtf8(kCreateFolderQuestion), windowTitle(),
                                QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
                if (answer != QMessageBox::Yes || !QDir().mkpath(path)) {
                    return;  // the dialog stays open
                }
            }
        }
        QFileDialog::accept();
    }

  private:
    // A folder dialog's own file type only says "Directories": the export's kinds take its
    // place, beside its label.
    void OfferExportKinds(TExportKind kind) {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        auto* own = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        FKinds = new QComboBox(this);
        FKinds->setObjectName(QStringLiteral("exportKindCombo"));
        FKinds->addItems(
            {QString::fromUtf8(kExportKindCsv), QString::fromUtf8(kExportKindWorkbook)});
        FKinds->setCurrentIndex(kind == TExportKind::Workbook ? 1 : 0);
        // Without the expected layout there is no cell to take over. The box is already filled by
        // then, so Kind() still returns the kind passed in.
        if (grid == nullptr || own == nullptr) {
            return;
        }
        int row = 0, column = 0, rows = 0, columns = 0;
        // Reads the cell of Qt's own type box so that the new box can take exactly its place; the
        // old one is hidden, not deleted, because the dialog still uses it.
        grid->getItemPosition(grid->indexOf(own), &row, &column, &rows, &columns);
        own->hide();
        grid->addWidget(FKinds, row, column, rows, columns);
        if (auto* label = findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) {
            label->setBuddy(FKinds);
        }
        setTabOrder(own, FKinds);
    }

    QComboBox* FKinds = nullptr;
};

}  // namespace

// Starts in the current directory if the wanted folder is gone. On cancel it returns nullopt and
// leaves kind untouched.
std::optional<QString> TDisplayPlatform::ChooseFolder(QWidget* parent, const QString& start,
                                                      TExportKind& kind) {
    TFolderDialog dialog(parent, QDir(start).exists() ? start : QDir::currentPath(), kind);
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    kind = dialog.Kind();
    return dialog.selectedFiles().first();
}

// On acceptance the dialog has put the user's settings into the printer passed in.
bool TDisplayPlatform::ConfirmPrint(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    return ExecModal(dialog) == QDialog::Accepted;
}

// False means the desktop could not open the file, which btnExcelClick reports to the user.
bool TDisplayPlatform::OpenDocument(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

TDisplayPlatform& TDisplayPlatform::Current() {
    static TDisplayPlatform desktop;
    return Installed() ? *Installed() : desktop;
}

// Only the pointer is kept, so the object must outlive its use here; nullptr brings the desktop's
// back.
void TDisplayPlatform::SetCurrent(TDisplayPlatform* platform) {
    Installed() = platform;
}

}  // namespace kestrine

#include "dataaccess/widgets/tarq_windows.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "broker/widgets/dialog_answers.h"
#include "dataaccess/tarq_control.h"
#include "dataaccess/tarq_filer.h"

namespace kestrine {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Puts no line break after the last line; an empty list empties the memo.
void ShowLines(QPlainTextEdit& memo, const TTarqStringList& lines) {
    QStringList text;
    for (int i = 0; i < lines.Count(); ++i) {
        text << Text(lines[i]);
    }
    memo.setPlainText(text.join('\n'));
}

QPlainTextEdit* ReadOnlyMemo(QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setReadOnly(true);
    return memo;
}

// A label in a frame with its heading above it.
QLabel* FramedLabel(const QString& heading, QGridLayout& grid, int column, QWidget* parent) {
    auto* title = new QLabel(heading, parent);
    auto* value = new QLabel(parent);
    value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Lets the user select the value with the mouse, for instance to copy it.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid.addWidget(title, 0, column);
    grid.addWidget(value, 1, column);
    return value;
}

std::string ControlName(const TTarqControl* control) {
    // Null is a valid argument: the double-click handler passes it for a control that is no longer
    // listed.
    if (!control || control->TarqDisplayName().empty()) {
        return "this field";
    }
    return control->TarqDisplayName();
}

}  // namespace

// The widgets get the dialog as parent, which frees them with it; the public pointers do not own
// them.
TFrmDisplayError::TFrmDisplayError(QWidget* parent) : QDialog(parent) {
    resize(420, 260);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    lblFile = FramedLabel("File", *grid, 0, this);
    lblField = FramedLabel("Field", *grid, 1, this);
    lblIENS = FramedLabel("IENS", *grid, 2, this);
    layout->addLayout(grid);
    memError = ReadOnlyMemo(this);
    layout->addWidget(memError, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton("OK", this);
    btnOK->setDefault(true);
    btnHelp = new QPushButton("Help", this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnHelp);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
}

void TFrmDisplayError::Show(const TTarqErrorObj& error, bool helpButton,
                            const TTarqHelpList& helpList) {
    setWindowTitle(Text("Error # " + error.ErrorNumber() + " Report"));
    lblFile->setText(Text(error.TarqFile()));
    lblField->setText(Text(error.TarqField()));
    lblIENS->setText(Text(error.IENS()));
    ShowLines(*memError, error.ErrorText());
    btnHelp->setVisible(helpButton);
    // The window keeps its own list because btnHelpClick reads it only when the button is pressed,
    // after Show has returned.
    FHlpList = helpList;
}

void TFrmDisplayError::btnHelpClick() {
    // Goes through the help objects in list order; with an empty list the click does nothing.
    for (const auto& help : FHlpList) {
        help->DisplayHelp();
    }
}

TFrmDisplayHelp::TFrmDisplayHelp(QWidget* parent) : QDialog(parent) {
    resize(420, 240);
    auto* layout = new QVBoxLayout(this);
    memHelp = ReadOnlyMemo(this);
    layout->addWidget(memHelp, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bbtnPrint = new QPushButton("Print", this);
    btnOK = new QPushButton("OK", this);
    btnOK->setDefault(true);
    buttons->addWidget(bbtnPrint);
    buttons->addWidget(btnOK);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TFrmDisplayHelp::Show(const TTarqHelpObj& help) {
    setWindowTitle("Help Display");
    ShowLines(*memHelp, help.HelpText());
    bbtnPrint->setVisible(false);
}

TfrmDataProblemList::TfrmDataProblemList(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Data Problem List");
    // Modeless, so the user can work on the fields in other windows while the list stays open.
    setModal(false);
    resize(300, 220);
    auto* layout = new QVBoxLayout(this);
    ProblemListBox = new QListWidget(this);
    layout->addWidget(ProblemListBox, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BitBtn1 = new QPushButton("&Help", this);
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);
    connect(ProblemListBox, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { ProblemListBoxDblClick(item); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void TfrmDataProblemList::Fill(const TTarqFiler& filer) {
    // Kept so that a double click can consult the filer's problems as they are then, not as they
    // were when the list was filled.
    FFiler = &filer;
    ProblemListBox->clear();
    for (const TTarqProblem& problem : filer.DataProblemList()) {
        // Passing the list box to the constructor appends the item and makes the box its owner;
        // clear() above frees the earlier items.
        auto* item = new QListWidgetItem(Text(problem.Text), ProblemListBox);
        // A void pointer has to be cast back to the type it was stored from. TTarqEdit, for one,
        // has QLineEdit as its first base, so its TTarqControl address is not that of its QObject.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(problem.Control)));
    }
}

void TfrmDataProblemList::BitBtn1Click() {
    ShowMessage(this, "Double click on item in box to correct data problem", "",
                QMessageBox::Information, QMessageBox::Ok);
}

void TfrmDataProblemList::ProblemListBoxDblClick(QListWidgetItem* item) {
    if (!item) {
        return;
    }
    auto* control = static_cast<TTarqControl*>(item->data(Qt::UserRole).value<void*>());
    // Only a control still listed by the filer (one that went away is no longer there).
    bool listed = false;
    for (const TTarqProblem& problem :
         FFiler ? FFiler->DataProblemList() : std::vector<TTarqProblem>{}) {
        listed = listed || problem.Control == control;
    }
    if (!listed) {
        control = nullptr;
    }
    const bool input = control && control->Kind() != TTarqControlKind::Label;
    if (input && control->CanTakeFocus()) {
        control->TakeFocus();
        return;
    }
    ShowMessage(this, Text("Cannot set focus to " + ControlName(control)), "",
                QMessageBox::Information, QMessageBox::Ok);
}

TTarqHelpPanel::TTarqHelpPanel(QWidget* parent) : QLabel(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setWordWrap(true);
}

TTarqControl* TTarqFormOwner::ActiveTarqControl() {
    // QWidget::focusWidget also answers while the window is inactive, naming the child that would
    // get the focus on activation.
    QWidget* focus = FWindow.focusWidget();
    // A drop-down box's own line edit may hold the focus.
    while (focus && !dynamic_cast<TTarqControl*>(focus) && focus != &FWindow) {
        // Climbs one parent at a time, from the inner line edit to its TTarqComboBox for example,
        // and goes no higher than the window.
        focus = focus->parentWidget();
    }
    return focus ? dynamic_cast<TTarqControl*>(focus) : nullptr;
}

TQtTarqUserInterface::~TQtTarqUserInterface() {
    for (const ProblemWindowOf& entry : FProblemWindows) {
        // The pointer is null where an owner window already freed the problem window, and deleting
        // null does nothing.
        delete entry.Window.data();
    }
}

void TQtTarqUserInterface::ShowErrorWindow(const TTarqErrorObj& error, bool helpButton,
                                           const TTarqHelpList& helpList) {
    // The active window becomes the parent, so the dialog stays above it; with no active window it
    // has no parent.
    TFrmDisplayError window(QApplication::activeWindow());
    window.Show(error, helpButton, helpList);
    ExecModal(window);
}

void TQtTarqUserInterface::ShowHelpWindow(const TTarqHelpObj& help) {
    TFrmDisplayHelp window(QApplication::activeWindow());
    window.Show(help);
    ExecModal(window);
}

TfrmDataProblemList* TQtTarqUserInterface::ProblemWindow(const TTarqFiler& filer) const {
    for (const ProblemWindowOf& entry : FProblemWindows) {
        if (entry.Filer == &filer) {
            // May be null although the entry exists, so callers cannot tell a freed window from
            // one never made.
            return entry.Window;
        }
    }
    return nullptr;
}

void TQtTarqUserInterface::ShowProblemList(TTarqFiler& filer) {
    TfrmDataProblemList* window = ProblemWindow(filer);
    if (!window) {
        // A stale entry left in place would be found first by ProblemWindow, which would then
        // return null each time, and every call would build another window.
        ForgetFiler(filer);  // its window went with its owner
        // A filer with any other kind of owner gets a window without a parent, which lives until
        // ForgetFiler or the destructor deletes it.
        auto* owner = dynamic_cast<TTarqFormOwner*>(filer.Owner());
        window = new TfrmDataProblemList(owner ? &owner->Window() : nullptr);
        // Closing therefore only hides the window, and the next ShowProblemList for this filer
        // uses it again.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        FProblemWindows.push_back({&filer, window});
    }
    // Done for a reused window too, or it would still show the rows of its last showing.
    window->Fill(filer);
    window->show();
    window->raise();
}

void TQtTarqUserInterface::CloseProblemList(TTarqFiler& filer) {
    if (TfrmDataProblemList* window = ProblemWindow(filer)) {
        window->close();
    }
}

void TQtTarqUserInterface::ForgetFiler(TTarqFiler& filer) {
    for (auto it = FProblemWindows.begin(); it != FProblemWindows.end(); ++it) {
        if (it->Filer == &filer) {
            delete it->Window.data();
            FProblemWindows.erase(it);
            // Erasing invalidates the iterator, so the loop must end here; one pass is enough
            // because ShowProblemList keeps at most one entry per filer.
            return;
        }
    }
}

void TQtTarqUserInterface::QuestionBeep() {
    QApplication::beep();
}

}  // namespace kestrine

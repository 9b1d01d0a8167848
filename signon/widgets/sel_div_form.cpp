/*
 * Asks the user to pick one division from a list and returns the chosen line. The constructor
 * fills the list and may preselect the default, and Enter runs the dialog. The answer travels
 * through FChosen, which only btnOKClick sets, so every other way of closing gives nullopt.
 */
#include "signon/widgets/sel_div_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "broker/user_interface.h"
#include "broker/widgets/dialog_answers.h"

namespace kestrine {

TSelDivForm::TSelDivForm(const std::vector<std::string>& lines, const std::string& defaultLine,
                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select Division"));
    setObjectName(QStringLiteral("SelDivForm"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    lblMessage = new QLabel(QStringLiteral("Must Select Division To Continue Signon!"), this);
    QFont bold = lblMessage->font();
    bold.setBold(true);
    lblMessage->setFont(bold);
    lblMessage->setAlignment(Qt::AlignCenter);

    DivListBox = new QListWidget(this);
    DivListBox->setObjectName(QStringLiteral("DivListBox"));
    DivListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const std::string& line : lines) {
        DivListBox->addItem(QString::fromStdString(line));
    }
    // The default must equal a whole line, including case. With duplicates the first one is
    // selected; without a match nothing is, and the user has to choose before OK is accepted.
    if (!defaultLine.empty()) {
        const auto found = DivListBox->findItems(QString::fromStdString(defaultLine),
                                                 Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!found.isEmpty()) {
            DivListBox->setCurrentItem(found.front());
        }
    }

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setAutoDefault(false);
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnHelp->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &TSelDivForm::btnOKClick);
    // A double click runs the same check as OK; the slot takes no argument, so the clicked item is
    // dropped and the selection is read instead.
    connect(DivListBox, &QListWidget::itemDoubleClicked, this, &TSelDivForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TSelDivForm::btnHelpClick);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addWidget(DivListBox, 1);
    layout->addLayout(buttons);
    resize(320, 280);
}

std::optional<std::string> TSelDivForm::Enter() {
    // Clears the answer of an earlier showing, which would otherwise be returned when this one is
    // cancelled. The result of ExecModal is not needed, because FChosen already tells whether a
    // line was accepted.
    FChosen.reset();
    raise();
    activateWindow();
    ExecModal(*this);
    return FChosen;
}

void TSelDivForm::btnOKClick() {
    QList<QListWidgetItem*> selected = DivListBox->selectedItems();
    // With nothing selected the dialog stays open after the message, so OK cannot end it without
    // an answer.
    if (selected.isEmpty()) {
        UserInterface().ShowMessage("A Division was not selected!");
        return;
    }
    // Single selection means there is at most one item. Its text is copied before accept() ends
    // the loop, and it is the full line as it was passed in, not an index.
    FChosen = selected.front()->text().toStdString();
    accept();
}

void TSelDivForm::btnHelpClick() {
    // Only informs; the dialog and its selection stay as they are.
    UserInterface().ShowMessage(
        "Select a division from the list and click OK.  A division must be selected in order to "
        "continue with your signon.  To abort process click on Cancel but signon will NOT be "
        "completed.");
}

}  // namespace kestrine

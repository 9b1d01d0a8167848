/*
 * Collects the old, new and confirming verify codes and leaves every decision about them to a
 * TVCEditWindowActions object. ShowModal attaches that object for the length of one modal run;
 * button clicks, edits and leaving the new code field are forwarded to it. The actions work back
 * on the window through its setters, focus methods and Close, which records the result that
 * ShowModal then returns.
 */
#include "signon/widgets/vc_edit_form.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "broker/widgets/dialog_answers.h"
#include "signon/widgets/color_value.h"
#include "signon/widgets/signon_form.h"

namespace kestrine {

TfrmVCEdit::TfrmVCEdit(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Change Orvane Verify Code"));
    setObjectName(QStringLiteral("frmVCEdit"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto field = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        MakeCodeField(*edit, false);
        // textChanged also fires when a setter changes the text, so the actions hear of such
        // changes as well as of typing.
        connect(edit, &QLineEdit::textChanged, this,
                [this] { Forward(&TVCEditWindowActions::FieldChanged); });
        return edit;
    };
    edtOldVC = field("edtOldVC");
    edtNewVC = field("edtNewVC");
    edtConfirmVC = field("edtConfirmVC");
    edtNewVC->installEventFilter(this);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    // Only the OK button can be the default, and only once all three fields are filled.
    for (QPushButton* button : {btnOK, btnCancel, btnHelp}) {
        button->setAutoDefault(false);
    }
    connect(btnOK, &QPushButton::clicked, this,
            [this] { Forward(&TVCEditWindowActions::btnOKClick); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { Forward(&TVCEditWindowActions::btnCancelClick); });
    connect(btnHelp, &QPushButton::clicked, this,
            [this] { Forward(&TVCEditWindowActions::btnHelpClick); });

    auto* fields = new QGridLayout;
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"&Old verify code:", edtOldVC},
        {"&New verify code:", edtNewVC},
        {"Con&firm new verify code:", edtConfirmVC},
    };
    int row = 0;
    for (const auto& [caption, edit] : rows) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        // The buddy makes the caption's mnemonic work: Alt+N moves the focus to the new code
        // field.
        label->setBuddy(edit);
        fields->addWidget(label, row, 0, Qt::AlignRight);
        fields->addWidget(edit, row, 1);
        ++row;
    }
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    resize(380, 130);
}

void TfrmVCEdit::Forward(void (TVCEditWindowActions::*action)()) {
    // Outside ShowModal there is no actions object and the event is dropped, so the fields can be
    // filled before the window is shown.
    if (FVCEdit != nullptr) {
        RunHandler(this, [this, action] { (FVCEdit->*action)(); });
    }
}

std::string TfrmVCEdit::OldVC() const {
    return edtOldVC->text().toStdString();
}
void TfrmVCEdit::SetOldVC(const std::string& code) {
    edtOldVC->setText(QString::fromStdString(code));
}
std::string TfrmVCEdit::NewVC() const {
    return edtNewVC->text().toStdString();
}
void TfrmVCEdit::SetNewVC(const std::string& code) {
    edtNewVC->setText(QString::fromStdString(code));
}
std::string TfrmVCEdit::ConfirmVC() const {
    return edtConfirmVC->text().toStdString();
}
void TfrmVCEdit::SetConfirmVC(const std::string& code) {
    edtConfirmVC->setText(QString::fromStdString(code));
}
bool TfrmVCEdit::NewVCModified() const {
    // Qt sets this flag when the user edits the field and clears it on setText, so a code put in
    // by SetNewVC does not count as modified.
    return edtNewVC->isModified();
}

void TfrmVCEdit::LockOldVC() {
    QPalette p = edtOldVC->palette();
    const QColor face = ResolveColor(clBtnFace, QApplication::palette());
    // The disabled colour is the one seen once the field is locked below; setting the other groups
    // too keeps the background the same in every state.
    p.setColor(QPalette::Disabled, QPalette::Base, face);
    p.setColor(QPalette::Active, QPalette::Base, face);
    p.setColor(QPalette::Inactive, QPalette::Base, face);
    edtOldVC->setPalette(p);
    edtOldVC->setEnabled(false);
}

void TfrmVCEdit::SetOkDefault(bool isDefault) {
    btnOK->setDefault(isDefault);
}
void TfrmVCEdit::FocusNewVC() {
    edtNewVC->setFocus();
}
void TfrmVCEdit::FocusConfirmVC() {
    edtConfirmVC->setFocus();
}

void TfrmVCEdit::Close(TModalResult result) {
    // Recorded before done ends the modal loop, since ShowModal returns this field and not the
    // dialog code. Any result but mrOk closes the window as rejected.
    FResult = result;
    done(result == mrOk ? QDialog::Accepted : QDialog::Rejected);
}

TModalResult TfrmVCEdit::ShowModal(TVCEditWindowActions& actions) {
    FVCEdit = &actions;
    FResult = mrCancel;  // the title bar's result
    // A QPointer turns null if that window is destroyed while this one is open, which the check
    // after the modal run relies on.
    QPointer<QWidget> foreground = QApplication::activeWindow();
    raise();
    activateWindow();
    ExecModal(*this);
    // Detached because the actions object belongs to the caller and may not live past this call;
    // later events are then ignored.
    FVCEdit = nullptr;
    if (foreground != nullptr) {
        foreground->activateWindow();
    }
    return FResult;
}

bool TfrmVCEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtNewVC && event->type() == QEvent::FocusOut) {
        // Focus also leaves the field when another window is activated, so the exit action can run
        // several times in one showing. The event is only observed and still reaches the field.
        Forward(&TVCEditWindowActions::edtNewVCExit);
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kestrine

/*
 * Asks for one line of text in a small modal window, used for the tunnel's user name and password.
 * The shared base class builds the controls, and the two derived classes only supply the wording,
 * an object name and, for the password, the field's code entry set-up. A caller constructs one of
 * them and calls Ask, which blocks until the window closes.
 */
#include "signon/widgets/tunnel_prompts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "broker/widgets/dialog_answers.h"
#include "signon/widgets/signon_form.h"

namespace kestrine {

TTunnelPromptForm::TTunnelPromptForm(const QString& caption, const QString& line1,
                                     const QString& line2, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    Label1 = new QLabel(line1, this);
    Label2 = new QLabel(line2, this);
    // Wrapped rather than widening the window where a font runs wider.
    Label1->setWordWrap(true);
    Label2->setWordWrap(true);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    // Equal stretches on both sides keep the button centred at any width.
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addStretch(1);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(Label1);
    lines->addWidget(Label2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lines);
    layout->addStretch(1);
    layout->addWidget(Edit1);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(420, 150);
}

std::string TTunnelPromptForm::Ask() {
    Edit1->setFocus();
    raise();
    activateWindow();
    // The way the window was closed is not looked at, so a caller cannot tell OK from the title
    // bar; a field left blank gives an empty string.
    ExecModal(*this);
    return Edit1->text().toStdString();
}

TSSHUsername::TSSHUsername(QWidget* parent)
    : TTunnelPromptForm(QStringLiteral("Enter SSH username"),
                        QStringLiteral("Enter the username for the SSH connection:"),
                        QStringLiteral("Or Enter it on the  command line as  SSHUser=username"),
                        parent) {
    setObjectName(QStringLiteral("SSHUsername"));
}

TfPlinkPassword::TfPlinkPassword(QWidget* parent)
    : TTunnelPromptForm(QStringLiteral("Enter Plink Password"),
                        QStringLiteral("Enter your Plink Password - or enter it on the "),
                        QStringLiteral("Command Line as  SSHpw=password"), parent) {
    setObjectName(QStringLiteral("fPlinkPassword"));
    // Edit1 already exists here, as the base constructor has run.
    MakeCodeField(*Edit1, false);
}

}  // namespace kestrine

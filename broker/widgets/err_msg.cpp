#include "broker/widgets/err_msg.h"

#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrine {

void ShowErrorBox(const QString& text) {
    ShowMessage(nullptr, text, QStringLiteral("Error"), QMessageBox::Critical, QMessageBox::Ok);
}

void ShowErrorBox(const std::string& text) {
    ShowErrorBox(QString::fromStdString(text));
}

TfrmErrMsg::TfrmErrMsg(QWidget* parent) : QDialog(parent), FLines{QString()} {
    setWindowTitle(QStringLiteral("Error Encountered"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    mmoErrorMessage = new QPlainTextEdit(this);
    mmoErrorMessage->setObjectName(QStringLiteral("mmoErrorMessage"));
    mmoErrorMessage->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    mmoErrorMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoErrorMessage->setReadOnly(true);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(mmoErrorMessage, 1);
    layout->addLayout(buttons);

    mmoErrorMessage->setPlainText(FLines.join(QLatin1Char('\n')));
    resize(278, 126);
}

void TfrmErrMsg::AddLine(const QString& line) {
    FLines.append(line);
    mmoErrorMessage->setPlainText(FLines.join(QLatin1Char('\n')));
}

void TfrmErrMsg::CarrowinShowException(QObject* /*sender*/, const std::exception& error) {
    ShowErrorBox(QString::fromStdString(error.what()));
}

void TfrmErrMsg::ShowAbout(const QString& brokerVersion, QWidget* parent) {
    TfrmErrMsg about(parent);
    about.setWindowTitle(QStringLiteral("About Carrowin"));
    about.AddLine(QStringLiteral("Carrowin Version is ") + brokerVersion);
    BringApplicationToFront();
    ExecModal(about);
}

}  // namespace kestrine

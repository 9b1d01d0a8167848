#include "broker/widgets/err_msg.h"

#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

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
    // A fixed-pitch font, asked for as such whatever family the system maps it to.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    mmoErrorMessage->setFont(fixed);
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
    FLines.append(ShowableText(line));
    mmoErrorMessage->setPlainText(FLines.join(QLatin1Char('\n')));
    if (isVisible()) {
        FitText();
    }
}

void TfrmErrMsg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitText();
}

void TfrmErrMsg::FitText() {
    // The text area's height by the laid-out lines of its own font, wrapped lines counted, so
    // that the whole message shows whatever font the system gives: only ever taller. The area
    // keeps a margin round the text and scrolls by whole lines, wanting a little room past the
    // last one.
    layout()->activate();
    QTextDocument* document = mmoErrorMessage->document();
    const qreal margin = document->documentMargin();
    qreal needed = 4 * margin;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        needed += document->documentLayout()->blockBoundingRect(b).height();
    }
    const int missing = qCeil(needed) - mmoErrorMessage->viewport()->height();
    if (missing > 0) {
        resize(width(), height() + missing);
    }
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

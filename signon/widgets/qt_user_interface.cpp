/*
 * Carries out the core's requests to the user with Qt widgets. Most methods create a window, run
 * it modally and return its answer as plain C++ types, so the core sees no Qt types. The sign-on,
 * verify-code and Connect To windows are instead returned as owned objects, which the caller fills
 * and shows itself. Message boxes translate buttons and line breaks in both directions needed by
 * the core, and the timer puts the core's ticks on the Qt event loop.
 */
#include "signon/widgets/qt_user_interface.h"

#include <QApplication>
#include <QCursor>

#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "broker/widgets/err_msg.h"
#include "signon/widgets/connect_to_form.h"
#include "signon/widgets/sel_div_form.h"
#include "signon/widgets/signon_form.h"
#include "signon/widgets/signon_msg_form.h"
#include "signon/widgets/tunnel_prompts.h"
#include "signon/widgets/vc_edit_form.h"

namespace kestrine {

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
        case mtWarning:
            return QMessageBox::Warning;
        case mtError:
            return QMessageBox::Critical;
        case mtInformation:
            return QMessageBox::Information;
        case mtConfirmation:
            return QMessageBox::Question;
        case mtCustom:
        default:
            return QMessageBox::NoIcon;
    }
}

// One button in three forms: the core's request flag, Qt's button and the result returned when it
// is pressed.
struct TButtonPair {
    TMsgDlgBtn Core;
    QMessageBox::StandardButton Qt;
    TModalResult Result;
};

// MessageBox reads this table twice, from flags to Qt buttons and from the pressed button to its
// result. A flag without a row here is left out of the box.
constexpr TButtonPair kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};

}  // namespace

TQtTimer::TQtTimer() {
    // A keep-alive failure nobody handles shows in the error box, as any event's error would.
    QObject::connect(&FTimer, &QTimer::timeout,
                     [this] { RunHandler(nullptr, [this] { Tick(); }); });
}

void TQtTimer::Reschedule() {
    if (Enabled()) {
        // Starting a running timer restarts it, so a changed interval counts in full from now.
        // QTimer takes it in milliseconds.
        FTimer.start(Interval());
    } else {
        FTimer.stop();
    }
}

bool TQtUserInterface::IsDefaultCursor() {
    return QApplication::overrideCursor() == nullptr;
}

void TQtUserInterface::ShowHourglass() {
    // Qt keeps override cursors on a stack, so each call needs its own RestoreCursor before the
    // normal cursor returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TQtUserInterface::RestoreCursor() {
    if (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
}

void TQtUserInterface::ProcessMessages() {
    // Handlers of pending events run inside this call, so the caller's state may have changed when
    // it returns.
    QCoreApplication::processEvents();
}

void TQtUserInterface::ForceAppForeground() {
    BringApplicationToFront();
}

TModalResult TQtUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                          TMsgDlgType icon, TMsgDlgButtons buttons) {
    QMessageBox::StandardButtons qtButtons;
    for (const TButtonPair& b : kButtons) {
        if (buttons & b.Core) {
            qtButtons |= b.Qt;
        }
    }
    // A box needs a way out, so a request with no known button gets OK.
    if (qtButtons == QMessageBox::NoButton) {
        qtButtons = QMessageBox::Ok;
    }
    const QString title =
        caption.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(caption);
    // Line breaks as the server and the core write them: CR alone or CR LF.
    QString body = QString::fromStdString(text);
    // CR LF has to be replaced before the lone CR, or each pair would become two line breaks.
    // "a\r\nb\rc" becomes "a\nb\nc".
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QMessageBox::StandardButton pressed =
        kestrine::ShowMessage(QApplication::activeWindow(), body, title, IconOf(icon), qtButtons);
    // With mbYes and mbNo requested, pressing No finds the second row and returns mrNo. An answer
    // that matches no row counts as cancel.
    for (const TButtonPair& b : kButtons) {
        if (pressed == b.Qt) {
            return b.Result;
        }
    }
    return mrCancel;
}

void TQtUserInterface::ShowErrorBox(const std::string& text) {
    // The namespace is needed: the bare name would find this method and call it without end.
    kestrine::ShowErrorBox(text);
}

std::unique_ptr<TTimer> TQtUserInterface::CreateTimer() {
    return std::make_unique<TQtTimer>();
}

std::unique_ptr<TSignonWindow> TQtUserInterface::CreateSignonWindow(TCarrowin& broker) {
    return std::make_unique<TfrmSignon>(&broker);
}

void TQtUserInterface::ShowSignonMessage(TCarrowin& broker) {
    TfrmSignonMsg window(&broker);
    // The connection's details are filled in before the window is shown.
    window.DescribeConnection();
    BringApplicationToFront();
    ExecModal(window);
}

std::optional<std::string> TQtUserInterface::SelectDivision(const std::vector<std::string>& lines,
                                                            const std::string& defaultLine) {
    TSelDivForm window(lines, defaultLine);
    return window.Enter();
}

std::unique_ptr<TVCEditWindow> TQtUserInterface::CreateVCEditWindow(TCarrowin&) {
    // No owner: the sign-on window is disabled while the change runs.
    return std::make_unique<TfrmVCEdit>();
}

std::string TQtUserInterface::AskSSHUsername(TCarrowin&) {
    TSSHUsername window;
    BringApplicationToFront();
    return window.Ask();
}

std::string TQtUserInterface::AskPlinkPassword(TCarrowin&) {
    TfPlinkPassword window;
    BringApplicationToFront();
    return window.Ask();
}

std::unique_ptr<TrpcConfigWindow> TQtUserInterface::CreateConnectToWindow() {
    return std::make_unique<TrpcConfig>(QApplication::activeWindow());
}

std::optional<TNewServer> TQtUserInterface::AddServer() {
    // Started from Connect To, that window is the active modal one and becomes the parent, from
    // which TfrmAddServer takes over the stay-on-top flag.
    TfrmAddServer window(QApplication::activeModalWidget());
    return window.Enter();
}

}  // namespace kestrine

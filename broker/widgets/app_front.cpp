#include "broker/widgets/app_front.h"

#include "broker/process_state.h"
#include "broker/widgets/err_msg.h"

#include <QApplication>
#include <QMainWindow>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace kestrine {

namespace {

TApplicationErrorHandler& ErrorHandler() {
    static TProcessWide<TApplicationErrorHandler> handler;
    return *handler;
}

// The program's main window: the first top-level main window, else the active window.
QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w) != nullptr) {
            return w;
        }
    }
    return QApplication::activeWindow();
}

}  // namespace

void BringApplicationToFront() {
    if (qApp == nullptr) {
        return;
    }
    QWidget* main = MainWindow();
    if (main == nullptr) {
        return;
    }
    if (main->isMinimized()) {
        main->showNormal();
    } else if (main->isHidden()) {
        main->show();
    }
    main->raise();
    main->activateWindow();
}

QString ApplicationHelpFile() {
    // A property that was never set reads as an invalid variant, which converts to an empty
    // string.
    return qApp != nullptr ? qApp->property("kestrineHelpFile").toString() : QString();
}

void SetApplicationHelpFile(const QString& file) {
    [[maybe_unused]] static const bool resets = [] {
        AddProcessStateReset([] {
            if (qApp != nullptr) {
                qApp->setProperty("kestrineHelpFile", QVariant());
            }
        });
        return true;
    }();
    if (qApp != nullptr) {
        qApp->setProperty("kestrineHelpFile", file);
    }
}

namespace {

THelpHandler& HelpHandler() {
    static TProcessWide<THelpHandler> handler;
    return *handler;
}

}  // namespace

void SetHelpHandler(THelpHandler handler) {
    HelpHandler() = std::move(handler);
}

void ApplicationHelpCommand(int command, int data) {
    if (HelpHandler()) {
        HelpHandler()(command, data);
    }
}

void ApplicationHelpContext(int context) {
    ApplicationHelpCommand(kHelpContext, context);
}

TApplicationErrorHandler SetApplicationErrorHandler(TApplicationErrorHandler handler) {
    // The old handler is moved out before the new one goes in, so a caller can keep it and install
    // it again later.
    TApplicationErrorHandler previous = std::move(ErrorHandler());
    ErrorHandler() = std::move(handler);
    return previous;
}

bool HandleApplicationError(QObject* sender, const std::exception& error) {
    if (!ErrorHandler()) {
        return false;
    }
    ErrorHandler()(sender, error);
    return true;
}

void RunHandler(QObject* sender, const std::function<void()>& fn) {
    try {
        // Only exceptions derived from std::exception are caught here; anything else thrown by fn
        // passes through to the caller.
        fn();
    } catch (const std::exception& error) {
        if (!HandleApplicationError(sender, error)) {
            ShowErrorBox(QString::fromStdString(error.what()));
        }
    }
}

}  // namespace kestrine

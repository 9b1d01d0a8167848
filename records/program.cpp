/*
 * Runs the application from its command line to its exit code: reads the arguments, installs the
 * user interface objects and the sign-on, then shows the window and runs the event loop. The
 * interface objects live on the stack of RunRecords and are handed out by pointer, so they are
 * withdrawn before they are destroyed.
 */
#include "records/program.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include "broker/carrowin.h"
#include "dataaccess/widgets/tarq_windows.h"
#include "platform/plain_text.h"
#include "records/records_window.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "signon/widgets/qt_user_interface.h"

namespace kestrine {

namespace {

// "--server HOST:PORT"; false with a message for anything else.
bool ReadArguments(int argc, char** argv, std::string& host, int& port) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A --server at the end of the line has no value to take and is reported below as an
        // unknown argument.
        if (arg == "--server" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (!ParseServer(value, host, port)) {
                std::fprintf(stderr, "kestrine-records: --server wants HOST:PORT, not '%s'\n",
                             value.c_str());
                return false;
            }
            continue;
        }
        std::fprintf(stderr, "kestrine-records: unknown argument '%s'\n"
                             "usage: kestrine-records [--server HOST:PORT]\n",
                     arg.c_str());
        return false;
    }
    return true;
}

}  // namespace

int RunRecords(int argc, char** argv) {
    std::string host;
    int port = 0;
    if (!ReadArguments(argc, argv, host, port)) {
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrine-records"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrine Records"));
    TQtUserInterface ui;
    SetUserInterface(&ui);
    SetSignonUserInterface(&ui);
    TQtTarqUserInterface tarqUi;
    SetTarqUserInterface(&tarqUi);
    InstallSignOn();
    int code = 0;
    {
        // The inner block destroys the window, and brkrRPC with it, while the interface pointers
        // are still set.
        TfrmRecords window;
        window.show();
        // The zero timer delays the sign-on until app.exec runs. Without --server the host is
        // still empty here, which makes SignOn ask for one.
        QTimer::singleShot(0, &window, [&] { window.SignOn(host, port); });
        code = app.exec();
    }
    SetTarqUserInterface(nullptr);
    SetSignonUserInterface(nullptr);
    SetUserInterface(nullptr);
    return code;
}

}  // namespace kestrine

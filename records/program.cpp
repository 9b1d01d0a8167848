/*
 * Turns the command line into a running records window and an exit code. Arguments are read first,
 * so help, version and bad arguments end the run before Qt starts. Otherwise RunRecords registers
 * its user interface objects, shows the window and lets the event loop drive it. Sign-on waits for
 * that loop, and at the end the window goes before the registrations it relied on.
 */
#include "records/program.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include "broker/carrowin.h"
#include "broker/registry.h"
#include "dataaccess/widgets/tarq_windows.h"
#include "platform/plain_text.h"
#include "records/records_window.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "signon/widgets/qt_user_interface.h"

namespace kestrine {

namespace {

#ifndef KESTRINE_VERSION
#define KESTRINE_VERSION "0"
#endif

// The program's name, which is also the start of its window titles: as the application's name
// and no display name of its own, Qt adds nothing to the titles.
const QString kProgramTitle = QStringLiteral("Kestrine Records");

const char* const kUsage =
    "usage: kestrine-records [--server HOST:PORT]\n"
    "       kestrine-records --help | --version\n"
    "\n"
    "Browses and edits the server's vendor records. Without --server the Connect To window\n"
    "offers the servers of the server list.\n";

enum class TRequest { Run, Answered, Refused };

// "--server HOST:PORT", or --help or --version answered on standard output.
TRequest ReadArguments(int argc, char** argv, std::string& host, int& port) {
    // A later --server replaces an earlier one, while --help or --version ends the reading at
    // once. Without --server, host stays empty, which makes SignOn ask for a server.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return TRequest::Answered;
        }
        if (arg == "--version") {
            std::fputs("kestrine-records " KESTRINE_VERSION "\n", stdout);
            return TRequest::Answered;
        }
        // As the last argument, --server has no value to take, so it falls through and is reported
        // as unknown.
        if (arg == "--server" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (!ParseServer(value, host, port)) {
                std::fprintf(stderr, "kestrine-records: --server wants HOST:PORT, not '%s'\n",
                             value.c_str());
                return TRequest::Refused;
            }
            continue;
        }
        // Qt's own options, such as -style, end here too: QApplication has not yet taken them out
        // of argv.
        std::fprintf(stderr, "kestrine-records: unknown argument '%s'\n%s", arg.c_str(), kUsage);
        return TRequest::Refused;
    }
    return TRequest::Run;
}

}  // namespace

int RunRecords(int argc, char** argv) {
    std::string host;
    int port = 0;
    switch (ReadArguments(argc, argv, host, port)) {
        case TRequest::Answered:
            return 0;
        case TRequest::Refused:
            return 2;
        case TRequest::Run:
            break;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgramTitle);
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrine-records"));
    TQtUserInterface ui;
    SetUserInterface(&ui);
    SetSignonUserInterface(&ui);
    TQtTarqUserInterface tarqUi;
    SetTarqUserInterface(&tarqUi);
    InstallSignOn();
    int code = 0;
    {
        // The block destroys the window while ui and tarqUi are still registered and alive.
        TfrmRecords window;
        window.show();
        // Runs once app.exec() is going, so the window is already shown when sign-on begins. The
        // captured references stay valid because exec returns inside this block.
        QTimer::singleShot(0, &window, [&] {
            ShowSettingsProblems();
            window.SignOn(host, port);
        });
        code = app.exec();
    }
    SetTarqUserInterface(nullptr);
    SetSignonUserInterface(nullptr);
    SetUserInterface(nullptr);
    return code;
}

}  // namespace kestrine

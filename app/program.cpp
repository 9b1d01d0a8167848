#include "app/program.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstring>

#include <QApplication>

#include "app/about_box.h"
#include "app/detail_display.h"
#include "app/help_window.h"
#include "app/main_menu.h"
#include "app/pictures.h"
#include "broker/registry.h"
#include "broker/widgets/app_front.h"
#include "signon/network/qt_token_transport.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "signon/token_sign_on.h"
#include "signon/tunnel.h"
#include "signon/widgets/qt_user_interface.h"

namespace kestrine {

TAppWindows::TAppWindows() = default;
TAppWindows::~TAppWindows() = default;
TAppWindows::TAppWindows(TAppWindows&&) noexcept = default;
TAppWindows& TAppWindows::operator=(TAppWindows&&) noexcept = default;

TAppWindows CreateAppWindows() {
    TAppWindows windows;
    windows.MainMenu = std::make_unique<TfrmMainMenu>();
    windows.MainMenu->show();
    windows.DataTool = new TfrmDataTool(windows.MainMenu->brkrRPC, windows.MainMenu.get());
    windows.About = new TdlgAbout(windows.MainMenu.get());
    windows.DataTool->SetAboutBox(windows.About);
    windows.MainMenu->SetDetailDisplay(windows.DataTool);
    windows.MainMenu->SetAboutBox(windows.About);
    return windows;
}

void KeepLargeBlocksMapped() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void InitialiseApplication() {
    // The title as the application's name, which is also its display name: a display name of
    // its own would be added to every window's caption, and the captions are the system's texts.
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setWindowIcon(ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrine"));
}

void InstallProgramHandlers(TQtUserInterface& ui) {
    SetUserInterface(&ui);
    SetSignonUserInterface(&ui);
    InstallSignOn();
    InstallTunnel();
    InstallTokenSignOn();
    InstallQtTokenTransport();
    InstallHelpViewer();
}

void RemoveProgramHandlers() {
    SetHelpHandler({});
    SetSignonUserInterface(nullptr);
    SetUserInterface(nullptr);
}

int RunKestrine(int argc, char** argv) {
    // Answered before the application object, so without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("kestrine " KESTRINE_VERSION "\n", stdout);
        return 0;
    }
    // Before the application object copies the arguments: an SSHPW= value is blanked there.
    TakeProgramArguments(argc, argv);
    KeepLargeBlocksMapped();
    QApplication app(argc, argv);
    InitialiseApplication();
    TQtUserInterface ui;
    InstallProgramHandlers(ui);

    TAppWindows windows = CreateAppWindows();
    ShowSplash(SystemTickCount, ProcessEventsBriefly);
    ShowSettingsProblems();
    const int code = app.exec();
    windows.MainMenu.reset();
    RemoveProgramHandlers();
    return code;
}

}  // namespace kestrine

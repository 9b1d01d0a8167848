#pragma once

#include <memory>

#include "app/splash.h"

namespace kestrine {

class TdlgAbout;
class TfrmDataTool;
class TfrmMainMenu;
class TQtUserInterface;

// The windows made at start, one each for the life of the program, in the order made. The main
// menu owns the other two: they are its child windows and go with it.
struct TAppWindows {
    std::unique_ptr<TfrmMainMenu> MainMenu;
    TfrmDataTool* DataTool = nullptr;
    TdlgAbout* About = nullptr;

    TAppWindows();
    ~TAppWindows();
    TAppWindows(TAppWindows&&) noexcept;
    TAppWindows& operator=(TAppWindows&&) noexcept;
};

// The main menu (shown), then the detail display and the About box (hidden). The user interface
// must be installed.
TAppWindows CreateAppWindows();

// The program's title: message captions that name no other, the help's folder.
inline constexpr const char* kApplicationTitle = "Kestrine";

// The C library, once a large block is freed, serves blocks up to that size from its heap, where
// freed memory stays with the process: after one Display every later reply's buffers and the
// text they replace would pile up there. Its starting threshold, kept fixed, gives each large
// block a mapping of its own, returned to the system when freed. Set once, at program start.
void KeepLargeBlocksMapped();

// Sets up the application object for the program: title, icon, the core's windows.
void InitialiseApplication();

// Everything the program puts in place of the core's defaults before its first window: ui for
// the broker's and the sign-on's windows, the sign-on step, the tunnel, the token sign-on with
// its transport, and the help window as the receiver of help commands.
void InstallProgramHandlers(TQtUserInterface& ui);
// Takes out what refers to the program's windows, before ui goes.
void RemoveProgramHandlers();

// The whole program: start-up sequence, then the event loop until the main menu closes.
int RunKestrine(int argc, char** argv);

}  // namespace kestrine

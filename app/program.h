#pragma once

#include <memory>

#include "app/splash.h"

namespace kestrine {

class TdlgAbout;
class TfrmDataTool;
class TfrmMainMenu;

// The windows made at start, one each for the life of the program, in the order made.
struct TAppWindows {
    std::unique_ptr<TfrmMainMenu> MainMenu;
    std::unique_ptr<TdlgAbout> About;
    std::unique_ptr<TfrmDataTool> DataTool;

    TAppWindows();
    ~TAppWindows();
    TAppWindows(TAppWindows&&) noexcept;
    TAppWindows& operator=(TAppWindows&&) noexcept;
};

// The main menu (shown), then the About box and the detail display (hidden). The user interface
// must be installed.
TAppWindows CreateAppWindows();

// The program's title: message captions that name no other, the help's folder.
inline constexpr const char* kApplicationTitle = "Kestrine";

// Sets up the application object for the program: title, icon, the core's windows.
void InitialiseApplication();

// The whole program: start-up sequence, then the event loop until the main menu closes.
int RunKestrine(int argc, char** argv);

}  // namespace kestrine

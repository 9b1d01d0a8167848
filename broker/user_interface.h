#pragma once

namespace kestrine {

// How the toolkit-free core reaches the user. The Qt layer installs a windowed implementation;
// without one the core runs headless. Grows with what the core needs (message boxes, windows,
// bringing the application to the front).
class TUserInterface {
  public:
    virtual ~TUserInterface() = default;

    // Is the screen cursor the default one? Busy work shows the hourglass only then, so an
    // hourglass already set by an outer caller is left to that caller.
    virtual bool IsDefaultCursor() = 0;
    virtual void ShowHourglass() = 0;
    // Back to the default cursor.
    virtual void RestoreCursor() = 0;
    // Handle pending window events once, so a window stays responsive during a wait.
    virtual void ProcessMessages() = 0;
};

// No windows: keeps the cursor state so the busy rules behave as with a screen.
class THeadlessUserInterface : public TUserInterface {
  public:
    bool IsDefaultCursor() override { return !FHourglass; }
    void ShowHourglass() override { FHourglass = true; }
    void RestoreCursor() override { FHourglass = false; }
    void ProcessMessages() override {}

  private:
    bool FHourglass = false;
};

// The process-wide interface; headless until one is installed.
TUserInterface& UserInterface();
// Installs ui (not owned; it must outlive its use). nullptr goes back to the headless default.
void SetUserInterface(TUserInterface* ui);

// Shows the hourglass for its lifetime when the cursor was the default one.
class THourglassScope {
  public:
    THourglassScope();
    ~THourglassScope();
    THourglassScope(const THourglassScope&) = delete;
    THourglassScope& operator=(const THourglassScope&) = delete;

  private:
    bool FShown = false;
};

}  // namespace kestrine

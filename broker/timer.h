#pragma once

#include <functional>

namespace kestrine {

// A timer the core is handed by the user interface: the keep-alive of a broker runs on one.
// The base class keeps the state and is the headless timer: nothing ticks by itself, and a test
// fires it with Tick(). A platform timer overrides Reschedule() to follow Enabled and Interval,
// and calls Tick() when its time comes.
class TTimer {
  public:
    using Handler = std::function<void()>;

    TTimer() = default;
    virtual ~TTimer() = default;
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    // Milliseconds between ticks.
    int Interval() const { return FInterval; }
    void SetInterval(int milliseconds);
    void SetOnTimer(Handler handler) { FOnTimer = std::move(handler); }

    // One tick: runs the handler while the timer is enabled; a disabled timer does nothing.
    // What the handler raises passes to the caller (a keep-alive failure without an
    // OnPulseError handler), so a platform timer must catch it.
    void Tick();

  protected:
    // Called after Enabled or Interval changed.
    virtual void Reschedule() {}

  private:
    bool FEnabled = false;
    int FInterval = 1000;
    Handler FOnTimer;
};

}  // namespace kestrine

/*
 * Stores the timer's settings and calls Reschedule only when one really changes, after storing it,
 * so an override reads the new values.
 */
#include "broker/timer.h"

namespace kestrine {

void TTimer::SetEnabled(bool enabled) {
    if (enabled == FEnabled) {
        return;
    }
    FEnabled = enabled;
    Reschedule();
}

void TTimer::SetInterval(int milliseconds) {
    if (milliseconds == FInterval) {
        return;
    }
    FInterval = milliseconds;
    Reschedule();
}

void TTimer::Tick() {
    if (FEnabled && FOnTimer) {
        // A copy: the handler may replace itself.
        Handler handler = FOnTimer;
        handler();
    }
}

}  // namespace kestrine

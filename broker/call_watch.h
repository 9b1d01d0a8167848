#pragma once

#include <atomic>
#include <cstddef>

namespace kestrine {

// How far the reply of the call in flight has come.
struct TCallProgress {
    // Bytes of the reply received so far.
    std::size_t Bytes = 0;
    // Result lines received so far (line feeds among those bytes).
    std::size_t Lines = 0;
};

// Watches the calls of one session: told how the reply comes in, and able to end the call from
// any thread. A window that must keep painting either processes its events in Progress, which
// comes at least every tenth of a second while a call waits, or runs the call on a worker thread
// and calls Cancel from its own.
class TCallWatch {
  public:
    virtual ~TCallWatch() = default;

    // Any thread. The call in flight (or, when none is, the next one) fails within about a tenth
    // of a second with the broker's "call cancelled" error; that call spends the cancel. The
    // connection is dropped, so the next call connects and signs on again.
    void Cancel() noexcept { FCancelled.store(true, std::memory_order_release); }
    bool CancelRequested() const noexcept { return FCancelled.load(std::memory_order_acquire); }
    // Clears a cancel, before the next call is started.
    void Rearm() noexcept { FCancelled.store(false, std::memory_order_release); }

    // On the calling thread, as reply bytes arrive and about every tenth of a second while none
    // do. The counts start from 0 for each call.
    virtual void Progress(const TCallProgress& progress) { (void)progress; }

  private:
    std::atomic<bool> FCancelled{false};
};

}  // namespace kestrine

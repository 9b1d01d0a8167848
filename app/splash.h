#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QFrame;
class QLabel;

namespace kestrine {

// The splash picture shown while the program starts: no border, always on top, centred.
class TfrmOrvaneSplash : public QWidget {
    Q_OBJECT

  public:
    explicit TfrmOrvaneSplash(QWidget* parent = nullptr);

    QFrame* pnlSplash = nullptr;
    QLabel* imgSplash = nullptr;
};

// A millisecond tick counter that wraps at 2^32, like the system's tick count.
using TTickCount = std::function<std::uint32_t()>;
std::uint32_t SystemTickCount();

inline constexpr std::uint32_t kSplashMilliseconds = 2000;

// Waits until at least ms have passed since start (an unsigned difference, so a wrap of the
// counter does not stall it), handling pending events after every check.
void WaitSince(std::uint32_t start, std::uint32_t ms, const TTickCount& now,
               const std::function<void()>& processEvents);

// Notes the tick, shows the splash, waits 2000 ms from the noted tick while the windows keep
// painting (processEvents leaves the user's input queued), then releases it. A splash that
// cannot be made or shown is skipped.
void ShowSplash(const TTickCount& now, const std::function<void()>& processEvents);

// Pending events once but for the user's input, which waits for the main menu; then a short
// pause so the wait does not spin.
void ProcessEventsBriefly();

}  // namespace kestrine

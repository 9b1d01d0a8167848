#include "app/splash.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <memory>

#include "app/pictures.h"

namespace kestrine {

TfrmOrvaneSplash::TfrmOrvaneSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmOrvaneSplash"));
    setFixedSize(450, 250);
    pnlSplash = new QFrame(this);
    pnlSplash->setObjectName(QStringLiteral("pnlSplash"));
    imgSplash = new QLabel(pnlSplash);
    imgSplash->setObjectName(QStringLiteral("imgSplash"));
    imgSplash->setPixmap(SplashPicture());
    imgSplash->setScaledContents(true);
    auto* inner = new QVBoxLayout(pnlSplash);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(imgSplash);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pnlSplash);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres within the area left free by panels: 1920 x 1040 at the origin gives (959,519) -
        // (224,124) = (735,395).
        move(screen->availableGeometry().center() - rect().center());
    }
}

std::uint32_t SystemTickCount() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so only differences between ticks mean anything.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void WaitSince(std::uint32_t start, std::uint32_t ms, const TTickCount& now,
               const std::function<void()>& processEvents) {
    // With start 4294967000 and now 200, the difference is 496. A zero ms returns without handling
    // events.
    while (static_cast<std::uint32_t>(now() - start) < ms) {
        processEvents();
    }
}

void ShowSplash(const TTickCount& now, const std::function<void()>& processEvents) {
    // Taken before the window is built, so 300 ms of building leaves 1700 ms of waiting.
    const std::uint32_t start = now();
    std::unique_ptr<TfrmOrvaneSplash> splash;
    try {
        splash = std::make_unique<TfrmOrvaneSplash>();
        splash->show();
        splash->raise();
    } catch (const std::exception&) {
        // Drops a window whose show or raise threw; the wait below still runs.
        splash.reset();
    }
    try {
        WaitSince(start, kSplashMilliseconds, now, processEvents);
    } catch (const std::exception&) {
        // The splash is only a picture: nothing in its wait may stop the start.
    }
    splash.reset();
}

void ProcessEventsBriefly() {
    // Painting goes on, but keys and clicks (and a close asked for by the window manager) wait
    // in the queue for the main menu: a command run here would hold the splash up until it ends.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(10);
}

}  // namespace kestrine

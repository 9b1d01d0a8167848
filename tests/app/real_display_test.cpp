// Under a real X server with a window manager (tests/scripts/real_display_test.sh runs it there):
// every window that asks something while the stay-on-top sign-on window is up opens above it
// with the focus, as the window manager stacks them. Elsewhere it is skipped.
#include "app/about_box.h"
#include "app/main_menu.h"
#include "app/program.h"
#include "signon/widgets/signon_configuration.h"
#include "signon/widgets/vc_edit_form.h"
#include "tests/app/app_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <iostream>

namespace kestrine::test {
namespace {

// The window manager's stacking order of the client windows, bottom first.
std::vector<WId> StackingOrder() {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    xprop.waitForFinished(5000);
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    std::vector<WId> ids;
    const int hash = out.indexOf(QLatin1Char('#'));
    for (const QString& id : out.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ids.push_back(static_cast<WId>(id.trimmed().toULongLong(nullptr, 16)));
    }
    return ids;
}

WId ActiveWindow() {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    xprop.waitForFinished(5000);
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    return static_cast<WId>(
        out.mid(out.indexOf(QLatin1Char('#')) + 1).trimmed().toULongLong(nullptr, 16));
}

// The caption the window manager was given for a window.
QString WindowName(WId window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_NAME")});
    xprop.waitForFinished(5000);
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const int first = out.indexOf(QLatin1Char('"'));
    const int last = out.lastIndexOf(QLatin1Char('"'));
    return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : out;
}

// What the window manager showed for one window that asked.
struct TSeen {
    QString Caption;
    bool Above = false;
    bool Active = false;
};

class RealDisplay : public AppTest {
  protected:
    void SetUp() override {
        if (std::getenv("KESTRINE_REAL_DISPLAY") == nullptr) {
            GTEST_SKIP() << "runs under a real X server with a window manager "
                            "(tests/scripts/real_display_test.sh)";
        }
        TDialogAnswers::SetScripted(false);
    }
    void TearDown() override { TDialogAnswers::SetScripted(true); }

    // Lets the window manager map and stack window, then notes where it put it against the
    // sign-on window.
    void Look(QWidget& window) {
        if (Signon == nullptr || !Signon->isVisible()) {
            return;  // asked after the sign-on window: nothing to be above
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window manager stacks and focuses in its own time: wait for it (a loaded machine
        // may take a while), but not forever.
        std::vector<WId> order;
        auto at = [&](WId id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
        bool active = false;
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(100);
            order = StackingOrder();
            active = ActiveWindow() == window.winId();
            if (active && at(window.winId()) > at(Signon->winId())) {
                break;
            }
        }
        const auto mine = at(window.winId());
        EXPECT_LT(mine, static_cast<long>(order.size())) << window.windowTitle().toStdString();
        Seen.push_back({window.windowTitle(), mine > at(Signon->winId()), active});
    }

    QPointer<TfrmSignon> Signon;
    std::vector<TSeen> Seen;
};

TEST_F(RealDisplay, WindowsThatAskOpenAboveTheSignOnWindowWithTheFocus) {
    TfrmMainMenu menu;
    menu.SetTerminate([] {});
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    OneServer();

    // Every message box that opens is looked at and answered with its default button.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible() && !box->property("looked").toBool()) {
            box->setProperty("looked", true);
            boxes.stop();
            Look(*box);
            box->defaultButton() != nullptr ? box->defaultButton()->click() : box->reject();
            boxes.start();
        }
    });
    boxes.start(100);

    TDialogAnswers::QueueModalStep([&](QDialog& d) {
        Signon = &dynamic_cast<TfrmSignon&>(d);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Signon));
        EXPECT_TRUE(Signon->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QTest::qWait(300);

        // The properties window, then its "&Defaults" question after it has closed.
        TDialogAnswers::QueueModalStep([&](QDialog& p) {
            Look(p);
            QTest::mouseClick(dynamic_cast<TfrmSignonConfig&>(p).btnDefaults, Qt::LeftButton);
        });
        Signon->SystemMenu()->actions()[0]->trigger();

        // Refused codes: the error box.
        QTest::keyClicks(Signon->accessCode, QStringLiteral("DEMO1PAT"));
        QTest::keyClicks(Signon->verifyCode, QStringLiteral("WRONGCODE9"));
        QTest::mouseClick(Signon->btnOk, Qt::LeftButton);

        // An expired verify code: the change window.
        TDialogAnswers::QueueModalStep([&](QDialog& c) {
            Look(c);
            QTest::mouseClick(dynamic_cast<TfrmVCEdit&>(c).btnCancel, Qt::LeftButton);
        });
        QTest::keyClicks(Signon->accessCode, QStringLiteral("DEMO3ELL"));
        QTest::keyClicks(Signon->verifyCode, QStringLiteral("ELLVERIFY3"));
        QTest::mouseClick(Signon->btnOk, Qt::LeftButton);
        if (Signon->isVisible()) {
            QTest::mouseClick(Signon->btnCancel, Qt::LeftButton);
        }
    });
    QTest::mouseClick(menu.btnSignOn, Qt::LeftButton);
    boxes.stop();

    std::vector<QString> captions;
    for (const TSeen& s : Seen) {
        captions.push_back(s.Caption);
        std::cout << "seen: " << s.Caption.toStdString() << "\n";
        EXPECT_TRUE(s.Above) << s.Caption.toStdString() << " opened below the sign-on window";
        EXPECT_TRUE(s.Active) << s.Caption.toStdString() << " opened without the focus";
    }
    // In the order asked (other boxes may come between them, each checked the same way).
    const std::vector<QString> expected = {
        QStringLiteral("Sign-on Properties"),
        QStringLiteral("Warning"),  // the "&Defaults" question
        QStringLiteral("Error"),    // the refused codes
        QStringLiteral("Change Orvane Verify Code"),
    };
    auto next = captions.begin();
    for (const QString& want : expected) {
        next = std::find(next, captions.end(), want);
        ASSERT_NE(next, captions.end()) << want.toStdString() << " was not seen in order among "
                                        << ::testing::PrintToString(captions.size()) << " windows";
        ++next;
    }
}

// The program's application set-up leaves the captions as they are written: nothing is added
// to them on the way to the window manager.
TEST_F(RealDisplay, CaptionsReachTheWindowManagerAsWritten) {
    const QString name = QCoreApplication::applicationName();
    InitialiseApplication();
    {
        TdlgAbout about;
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        EXPECT_EQ(WindowName(about.winId()).toStdString(),
                  "About Kestrine Version 5.1.207.1 Brennic Patch 207");
        TfrmMainMenu menu;
        menu.SetCaption("Kestrine - 127.0.0.1");
        menu.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        EXPECT_EQ(WindowName(menu.winId()).toStdString(), "Kestrine - 127.0.0.1");
    }
    QCoreApplication::setApplicationName(name);
}

}  // namespace
}  // namespace kestrine::test

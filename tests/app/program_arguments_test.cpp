// The programs as they are started: what kestrine's own command line shows of an SSHPW= switch,
// kestrine-records' answers without a display, and how both end when a user closes them on a
// desktop of their own (Xvfb with openbox, real key events through XTest).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/child_process.h"
#include "tests/support/built_program.h"
#include "tests/support/temp_settings.h"

namespace kestrine {
namespace {

std::string ProgramBinary() {
    return test::BuiltProgram("app/kestrine");
}

std::string RecordsBinary() {
    return test::BuiltProgram("records/kestrine-records");
}

std::string CommandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using ProgramArguments = test::TempSettingsTest;

TEST_F(ProgramArguments, AnSSHPWValueIsBlankedFromTheProgramsCommandLine) {
    const std::string bin = ProgramBinary();
    ASSERT_TRUE(std::filesystem::exists(bin)) << bin;
    TChildProcess program;
    std::string problem;
    ASSERT_TRUE(program.Start({bin, "PLINK", "SSHPW=Visible-Pw-8", "SSHUSER=jane"}, {}, problem))
        << problem;
    // Any local user can read this; the program blanks the value first thing.
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && program.Running()) {
        seen = CommandLineOf(program.Pid());
        // The second switch must be present too, since an empty or early read would also lack the
        // password.
        if (seen.find("SSHUSER=jane") != std::string::npos &&
            seen.find("Visible-Pw-8") == std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(program.Running()) << program.EndedWith() << program.ErrorOutput();
    EXPECT_EQ(seen.find("Visible-Pw-8"), std::string::npos);
    // The arguments are separated by NULs, so the length is given: 5 + 1 + 6 + 1 = 13. Without it
    // the string would end after PLINK.
    EXPECT_NE(seen.find(std::string("PLINK\0SSHPW=\0", 13)), std::string::npos);
    program.End();
}

// --help and --version answer on standard output before any window, so with no display at all.
TEST(RecordsArguments, HelpAndVersionAnswerWithoutADisplay) {
    struct Case {
        const char* Argument;
        const char* Starts;
    };
    for (const Case& c : {Case{"--help", "usage: kestrine-records [--server HOST:PORT]\n"},
                          Case{"--version", "kestrine-records "}}) {
        QProcess records;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        records.setProcessEnvironment(env);
        records.start(QString::fromStdString(RecordsBinary()), {QString::fromLatin1(c.Argument)});
        ASSERT_TRUE(records.waitForFinished(20000)) << c.Argument;
        const QString out = QString::fromUtf8(records.readAllStandardOutput());
        EXPECT_EQ(records.exitStatus(), QProcess::NormalExit) << c.Argument;
        EXPECT_EQ(records.exitCode(), 0) << c.Argument << records.readAllStandardError().data();
        EXPECT_TRUE(out.startsWith(QString::fromLatin1(c.Starts))) << out.toStdString();
    }
}

// A window as the window manager lists it.
struct TListedWindow {
    QString Id;
    QString Title;
};

// An X server of its own on a display it picks, with openbox managing its windows. Input goes
// through XTest (xdotool); the windows are seen as the window manager lists them (wmctrl).
class TDesktop {
  public:
    ~TDesktop() {
        for (QProcess* p : {&FWindowManager, &FServer}) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }

    // The tool of the desktop that is not installed, "" when all are.
    static std::string MissingTool() {
        for (const char* tool : {"Xvfb", "openbox", "wmctrl", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                return tool;
            }
        }
        return {};
    }

    // False with the reason when a part did not start.
    bool Start(const std::filesystem::path& home, std::string& problem) {
        // The display number on the server's standard output once it accepts connections.
        FServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-ac")});
        FServer.waitForStarted(10000);
        QDeadlineTimer deadline(20000);
        while (!FServer.canReadLine() && !deadline.hasExpired() &&
               FServer.state() == QProcess::Running) {
            FServer.waitForReadyRead(200);
        }
        const QString number = QString::fromLatin1(FServer.readLine()).trimmed();
        if (number.isEmpty()) {
            problem = "Xvfb did not start: " + FServer.readAllStandardError().toStdString();
            return false;
        }
        FEnvironment = QProcessEnvironment::systemEnvironment();
        FEnvironment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
        FEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        FEnvironment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
        const std::filesystem::path runtime = home / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        FEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                            QString::fromStdString(runtime.string()));
        FWindowManager.setProcessEnvironment(FEnvironment);
        // A loaded machine may refuse the window manager its first start: a few tries.
        for (int attempt = 0; attempt < 3; ++attempt) {
            FWindowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            FWindowManager.waitForStarted(10000);
            if (WaitFor([this] {
                    return Tool("wmctrl", {"-m"}).contains("Name:") ||
                           FWindowManager.state() == QProcess::NotRunning;
                }) &&
                FWindowManager.state() == QProcess::Running) {
                return true;
            }
            problem =
                "openbox did not start: " + FWindowManager.readAllStandardError().toStdString();
            FWindowManager.kill();
            FWindowManager.waitForFinished(5000);
        }
        return false;
    }

    const QProcessEnvironment& Environment() const { return FEnvironment; }

    // The output of a tool run on this display.
    QString Tool(const char* name, const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(FEnvironment);
        process.start(QString::fromLatin1(name), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    std::vector<TListedWindow> Windows() const {
        static const QRegularExpression kLine(
            QStringLiteral("^(0x[0-9a-f]+)\\s+\\S+\\s+\\S+ (.*)$"));
        std::vector<TListedWindow> windows;
        for (const QString& line : Tool("wmctrl", {"-l"}).split(QLatin1Char('\n'))) {
            if (const QRegularExpressionMatch m = kLine.match(line); m.hasMatch()) {
                windows.push_back({m.captured(1), m.captured(2)});
            }
        }
        return windows;
    }

    // The window with this title once it is there; empty after 20 s without it.
    QString WaitForWindow(const QString& title) const {
        QString id;
        WaitFor([&] {
            for (const TListedWindow& w : Windows()) {
                if (w.Title == title) {
                    id = w.Id;
                }
            }
            return !id.isEmpty();
        });
        return id;
    }

    // Waits until these are all the windows listed (the splash has gone, a box has closed).
    bool WaitForOnly(const QStringList& titles) const {
        return WaitFor([&] {
            QStringList seen;
            for (const TListedWindow& w : Windows()) {
                seen << w.Title;
            }
            return seen == titles;
        });
    }

    // Activates the window, then presses the keys, one after the other.
    void Keys(const QString& window, const QStringList& keys) const {
        Tool("xdotool",
             QStringList{"windowactivate", "--sync", window, "key", "--delay", "100"} + keys);
    }
    // Closes the window as its close box does: the window manager asks it to close.
    void Close(const QString& window) const { Tool("wmctrl", {"-i", "-c", window}); }

    static bool WaitFor(const std::function<bool()>& condition) {
        QDeadlineTimer deadline(20000);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(100);
        }
        return true;
    }

  private:
    QProcess FServer;
    QProcess FWindowManager;
    QProcessEnvironment FEnvironment;
};

// A program started on the desktop with its settings in a folder of its own.
class DesktopProgram : public test::TempSettingsTest {
  protected:
    void SetUp() override {
        if (const std::string missing = TDesktop::MissingTool(); !missing.empty()) {
            GTEST_SKIP() << missing << " is not installed";
        }
        std::string problem;
        ASSERT_TRUE(Desktop.Start(Settings.Folder(), problem)) << problem;
    }

    void Start(const std::string& binary, const QStringList& arguments = {}) {
        Program.setProcessEnvironment(Desktop.Environment());
        Program.start(QString::fromStdString(binary), arguments);
        ASSERT_TRUE(Program.waitForStarted(10000)) << binary;
    }

    // The main menu, once the splash (untitled, so listed with the program's name) has come
    // and gone.
    QString StartKestrine() {
        Start(ProgramBinary());
        const QString title = QStringLiteral("Kestrine");
        EXPECT_TRUE(Desktop.WaitForOnly({title, title}));
        EXPECT_TRUE(Desktop.WaitForOnly({title}));
        return Desktop.WaitForWindow(title);
    }

    // The program ends by itself within 10 s, with status 0 and no sanitizer report.
    void ExpectCleanExit() {
        const bool ended = Program.waitForFinished(10000);
        const std::string errors = Program.readAllStandardError().toStdString();
        ASSERT_TRUE(ended) << errors;
        EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(Program.exitCode(), 0) << errors;
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }

    void TearDown() override {
        if (Program.state() != QProcess::NotRunning) {
            Program.kill();
            Program.waitForFinished(5000);
        }
    }

    TDesktop Desktop;
    QProcess Program;
};

TEST_F(DesktopProgram, KestrineClosedByTheWindowManagerExitsCleanly) {
    const QString menu = StartKestrine();
    ASSERT_FALSE(menu.isEmpty());
    Desktop.Close(menu);
    ExpectCleanExit();
}

TEST_F(DesktopProgram, KestrineClosedFromTheFileMenuAfterTheAboutBoxExitsCleanly) {
    const QString menu = StartKestrine();
    ASSERT_FALSE(menu.isEmpty());
    Desktop.Keys(menu, {"ctrl+a"});
    const QString about =
        Desktop.WaitForWindow(QStringLiteral("About Kestrine Version 5.1.207.1 Brennic Patch 207"));
    ASSERT_FALSE(about.isEmpty());
    Desktop.Keys(about, {"Return"});
    ASSERT_TRUE(Desktop.WaitForOnly({QStringLiteral("Kestrine")}));
    // File, then up from its first item to the last, Close.
    Desktop.Keys(menu, {"alt+f", "Up", "Return"});
    ExpectCleanExit();
}

TEST_F(DesktopProgram, KestrineEndsCleanlyWhenTheServerChoiceIsCancelled) {
    std::filesystem::create_directories(Settings.UserFolder());
    std::ofstream(Settings.UserFolder() / "registry.txt")
        << "[Software\\Orvane\\Broker\\Servers]\n127.0.0.1,1=\n127.0.0.1,2=\n";
    const QString menu = StartKestrine();
    ASSERT_FALSE(menu.isEmpty());
    Desktop.Keys(menu, {"ctrl+s"});
    const QString connectTo = Desktop.WaitForWindow(QStringLiteral("Connect To"));
    ASSERT_FALSE(connectTo.isEmpty());
    Desktop.Keys(connectTo, {"Escape"});
    // "Canceled.  Exiting Application", captioned with the program's title.
    const QString bye = Desktop.WaitForWindow(QStringLiteral("Kestrine"));
    ASSERT_FALSE(bye.isEmpty());
    Desktop.Keys(bye, {"Return"});
    ExpectCleanExit();
}

// The splash's wait under a scripted clock with a real key pressed (startup_test.cpp), run on
// this desktop by the test program itself.
TEST_F(DesktopProgram, TheSplashLeavesKeysForTheMainMenu) {
    QProcessEnvironment env = Desktop.Environment();
    env.insert(QStringLiteral("KESTRINE_SPLASH_DESKTOP"), QStringLiteral("1"));
    Program.setProcessEnvironment(env);
    Program.start(QStringLiteral("/proc/self/exe"),
                  {QStringLiteral("--gtest_filter=SplashOnDesktop.*")});
    ASSERT_TRUE(Program.waitForFinished(60000));
    const std::string out = Program.readAllStandardOutput().toStdString();
    EXPECT_EQ(Program.exitCode(), 0) << out << Program.readAllStandardError().toStdString();
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// A port on which nothing listens.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The titles as the program sets them, the program's name not added to them again.
TEST_F(DesktopProgram, RecordsTitlesStandAsSetAndItExitsCleanly) {
    Start(RecordsBinary(),
          {QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(ClosedPort())});
    const QString error = Desktop.WaitForWindow(QStringLiteral("Error"));
    ASSERT_FALSE(error.isEmpty()) << Desktop.Tool("wmctrl", {"-l"}).toStdString();
    Desktop.Keys(error, {"Return"});
    ASSERT_TRUE(Desktop.WaitForOnly({QStringLiteral("Kestrine Records - not signed on")}))
        << Desktop.Tool("wmctrl", {"-l"}).toStdString();
    Desktop.Close(Desktop.WaitForWindow(QStringLiteral("Kestrine Records - not signed on")));
    ExpectCleanExit();
}

}  // namespace
}  // namespace kestrine

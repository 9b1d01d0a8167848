/*
 * Changes each piece of process-wide state in a table, then builds one more ProcessStateScope and
 * asks of each piece whether it is as at the start. A piece pairs a change with a probe, and the
 * probe has to answer no straight after the change before its later yes counts for anything.
 * Several probes act rather than read: they open a link, send a help command or copy a file, and
 * compare a counter before and after. The lambdas hold the test's locals by reference, so those
 * must outlive the table.
 */
#include "app/display_platform.h"
#include "app/help_files.h"
#include "app/help_manager.h"
#include "app/help_window.h"
#include "broker/cipher.h"
#include "broker/host_lookup.h"
#include "broker/registry.h"
#include "broker/session.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "broker/widgets/znv_rich_edit.h"
#include "dataaccess/tarq_user_interface.h"
#include "signon/server_list.h"
#include "signon/widgets/signon_look.h"
#include "signon/widgets/signon_values.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

namespace kestrine {
namespace {

namespace fs = std::filesystem;

// Takes the links the desktop would open, so a test sees them without a browser starting.
class TDesktopLinks : public QObject {
    Q_OBJECT

  public slots:
    // Called by its name, which the test passes to QDesktopServices as text, so it must stay a
    // slot with this name and a QUrl parameter.
    void Open(const QUrl& url) { Opened.append(url); }

  public:
    QList<QUrl> Opened;
};

// Each piece of process-wide state a test may change: how it is changed, and whether it holds
// what a fresh process holds.
struct TPiece {
    const char* Name;
    std::function<void()> Change;
    // Called twice, after the change and after the reset, so it must give a true answer each time
    // and not lean on counts left by an earlier call.
    std::function<bool()> Fresh;
};

// The whole table in one process: a ProcessStateScope alone gives back a fresh one.
TEST(FreshProcess, OneScopePutsEveryPieceOfStateBack) {
    test::TempSettings settings;
    test::ProcessStateScope outer;
    ::setenv("XDG_CACHE_HOME", (settings.Folder() / "cache").c_str(), 1);

    // These two are installed by address, and their probes compare addresses, so they have to live
    // until the reset has let go of them.
    TDisplayPlatform platform;
    TTarqUserInterface tarq;
    TDesktopLinks desktop;
    // A scheme of the test's own sends the link to the object above instead of to a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("kestrine-test"), &desktop, "Open");
    const QUrl link(QStringLiteral("kestrine-test://rules"));
    int helpCommands = 0;
    int links = 0;
    int chunks = 0;
    const fs::path copyFrom = settings.Folder() / "from.bin";
    std::ofstream(copyFrom, std::ios::binary) << "help";
    // True if a copy made now reaches the counting hook. The count is compared with its value just
    // before, since it keeps growing from copy to copy.
    const auto copied = [&] {
        const int before = chunks;
        const std::atomic<bool> cancel{false};
        CopyWithProgress(copyFrom, settings.Folder() / "to.bin", cancel, {});
        return chunks > before;
    };
    const fs::path missing = settings.Folder() / "no such folder";
    int slot = 0;
    // Reads the slot at the time of the call: it is 0 here and gets its real number only when the
    // host lookup piece is changed. A result of 0 counts as an open slot.
    const auto slotOpen = [&] {
        std::string result;
        return ResolveHostName(slot, "192.0.2.1", result) == 0;
    };
    // A table file whose rows are rewritten in place, same size and time: only a fresh process
    // reads it again.
    const fs::path tableFile = settings.Folder() / "table.txt";
    const auto writeTable = [&](bool reversed) {
        std::vector<std::string> rows;
        for (int n = 0; n < kCipherRows; ++n) {
            rows.emplace_back(TCipherTable::Default().Row(n));
        }
        if (reversed) {
            // Reversing keeps the file's size, as the same rows are written, and puts the default
            // table's last row at row 0, where the probe looks.
            std::reverse(rows.begin(), rows.end());
        }
        std::ofstream out(tableFile, std::ios::binary | std::ios::trunc);
        for (const std::string& row : rows) {
            out << row << '\n';
        }
    };
    writeTable(false);
    // Has to remain set after the reset, because the last probe loads the table through it.
    WriteRegistryString(RegistryRoot::LocalMachine, kCipherKey, kCipherTableValue,
                        tableFile.string());
    const fs::path built = KESTRINE_BUILT_HELP_FILE;
    const TSignonValues startValues;

    // The order matters: changes run from top to bottom, and a later one may overwrite what an
    // earlier one set.
    const std::vector<TPiece> pieces = {
        {"call state",
         [] {
             CallState().TimeLimit = 5;
             CallState().LeastTimeLimit = 1;
             CallState().CallPending = true;
         },
         [] {
             return CallState().TimeLimit == 30 && CallState().LeastTimeLimit == 30 &&
                    !CallState().CallPending;
         }},
        {"dialog answers", [] { TDialogAnswers::QueueMessageAnswer(QMessageBox::Yes); },
         [] { return TDialogAnswers::UnusedAnswers() == 0 && TDialogAnswers::Scripted(); }},
        {"display platform", [&] { TDisplayPlatform::SetCurrent(&platform); },
         [&] { return &TDisplayPlatform::Current() != &platform; }},
        {"data-access windows", [&] { SetTarqUserInterface(&tarq); },
         [&] { return &TarqUserInterface() != &tarq; }},
        {"server choice",
         [] {
             // The two strings are dropped. The call is made for what it leaves in
             // LastServerChoice, where a nonzero Result or a server name shows that the change
             // took.
             std::string server, port;
             GetServerInfo(server, port);
         },
         [] { return LastServerChoice().Result == 0 && LastServerChoice().Server.empty(); }},
        // Before the pieces it changes on its way: they are changed again after it.
        {"help window",
         [&] {
             // The folder, the file and the viewer have to be in place before the command, which
             // is what opens the window.
             SetProgramFolder(built.parent_path());
             SetApplicationHelpFile(QString::fromStdString(built.string()));
             InstallHelpViewer();
             ApplicationHelpCommand(kHelpContents);
         },
         [] { return OpenHelpWindow() == nullptr; }},
        {"help handler", [&] { SetHelpHandler([&](int, int) { ++helpCommands; }); },
         [&] {
             const int before = helpCommands;
             ApplicationHelpCommand(kHelpContext, 1);
             return helpCommands == before;
         }},
        {"error handler",
         [] { SetApplicationErrorHandler([](QObject*, const std::exception&) {}); },
         [] { return !HandleApplicationError(nullptr, std::runtime_error("probe")); }},
        {"application help file", [] { SetApplicationHelpFile(QStringLiteral("before.qch")); },
         [] { return ApplicationHelpFile().isEmpty(); }},
        {"link opener", [&] { TZNVRichEdit::SetLinkOpener([&](const QUrl&) { ++links; }); },
         [&] {
             // Both halves are needed: the counter stands still, and the desktop gets exactly this
             // one link. The list is emptied first so that an earlier probe's link cannot count.
             const int before = links;
             desktop.Opened.clear();
             TZNVRichEdit::OpenLink(link);
             return links == before && desktop.Opened == QList<QUrl>{link};
         }},
        {"screen metrics",
         [] {
             // The width 123 is only a marker. The real width depends on the machine, so the probe
             // just asks for a different one.
             SetScreenMetricsOverride(TScreenMetrics{123, true});
         },
         [] { return ScreenMetrics().Width != 123; }},
        {"sign-on values",
         [] {
             // One field is changed in each of the two objects, and the probe compares just those
             // fields with an untouched TSignonValues.
             DefaultSignonValues().SetWidth(77);
             CurrentSignonValues().SetHeight(66);
             SignonPosText() = "5";
             SignonSizText() = "6";
         },
         [&] {
             return DefaultSignonValues().Width() == startValues.Width() &&
                    CurrentSignonValues().Height() == startValues.Height() &&
                    SignonPosText() == "0" && SignonSizText() == "0";
         }},
        {"program folder", [] { SetProgramFolder("/nowhere"); },
         [] { return ProgramFolder() != fs::path("/nowhere"); }},
        {"help retrieval", [] { RetrievalCancelled() = true; },
         [] { return !RetrievalCancelled().load(); }},
        {"network folder query",
         [] { SetNetworkFolderQuery([](const fs::path&) { return true; }); },
         [&] { return !IsNetworkFileSystem(missing); }},
        {"copy hook", [&] { SetCopyChunkHook([&] { ++chunks; }); }, [&] { return !copied(); }},
        {"host lookup", [&] { slot = LookupSessionStart(); }, [&] { return !slotOpen(); }},
        {"cipher tables",
         [&] {
             // Loads the rows in their normal order first. Without this, the probe would be the
             // first to read the file, find it reversed and report a fresh process too early.
             ActiveCipherTable();
             // Taken before the rewrite, which gives the file a new time, and put back after it.
             const fs::file_time_type time = fs::last_write_time(tableFile);
             writeTable(true);
             fs::last_write_time(tableFile, time);
         },
         [] { return ActiveCipherTable().Row(0) == TCipherTable::Default().Row(kCipherRows - 1); }},
    };

    for (const TPiece& piece : pieces) {
        piece.Change();
        // Checked inside the loop, before a later piece can touch the same state. A probe that
        // always said yes would fail here.
        EXPECT_FALSE(piece.Fresh()) << piece.Name << ": the change did not take";
    }
    // Building this scope is the only reset between the two loops; the outer one is still alive.
    test::ProcessStateScope fresh;
    for (const TPiece& piece : pieces) {
        EXPECT_TRUE(piece.Fresh()) << piece.Name;
    }
    // Done while the receiving object still exists, so Qt keeps no handler for an object that has
    // gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("kestrine-test"));
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace kestrine

#include "fresh_process_test.moc"

// The help manager: the size text, the network rule, the local copy with its progress window
// and Abort, and the help window opening the right page of the compiled help.
#include "app/help_files.h"
#include "app/help_manager.h"
#include "app/help_window.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpIndexWidget>
#include <QHelpSearchEngine>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <fstream>
#include <thread>

namespace kestrine {
namespace {

namespace fs = std::filesystem;

TEST(HelpSizeText, Ranges) {
    struct Case {
        std::uint32_t Bytes;
        const char* Text;
    };
    const Case cases[] = {
        {0, "0 bytes"},       {1024, "1024 bytes"},  {1025, "1 KB"},       {1536, "1.5 KB"},
        {1048576, "1024 KB"}, {1048577, "1 MB"},     {3407872, "3.25 MB"}, {1073741824, "1024 MB"},
        {1073741825, "1 GB"}, {4294967295u, "4 GB"}, {1100000, "1.05 MB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SizeText(c.Bytes), c.Text) << c.Bytes;
    }
    EXPECT_EQ(SizeText(1536, ','), "1,5 KB");
}

TEST(HelpSizeText, Rot13OfTheProgramName) {
    // Letters move 13 places and keep their case; the backslash and the period are left alone. As
    // 26 letters make two such steps, applying it twice restores the text.
    EXPECT_EQ(Rot13("\\Kestrine.exe"), "\\Xrfgevar.rkr");
    EXPECT_EQ(Rot13(Rot13("Mixed Case 123")), "Mixed Case 123");
}

// Settings and the per-user data and cache folders in a temporary folder; the help file of the
// build in a folder that a test may mark as on the network.
class Help : public ::testing::Test {
  protected:
    Help() {
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            if (const char* old = std::getenv(variable)) {
                FOld.emplace_back(variable, old);
            } else {
                FOld.emplace_back(variable, std::nullopt);
            }
        }
        ::setenv("XDG_DATA_HOME", (Settings.Folder() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (Settings.Folder() / "cache").c_str(), 1);
        Share = Settings.Folder() / "share";
        fs::create_directories(Share);
        SetNetworkFolderQuery(
            [this](const fs::path& folder) { return fs::equivalent(folder, Share); });
        SetApplicationHelpFile(QStringLiteral("before.qch"));
        QApplication::setApplicationDisplayName(QStringLiteral("Kestrine"));
    }
    ~Help() override {
        for (const auto& [name, value] : FOld) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        EXPECT_EQ(TDialogAnswers::UnusedAnswers(), 0);
    }

    // The place where a copy is expected: the Kestrine folder below the data folder that the
    // constructor set through XDG_DATA_HOME.
    fs::path LocalCopy(const char* name = "Kestrine.qch") const {
        return Settings.Folder() / "data" / "Kestrine" / name;
    }
    // A source file of size bytes on the share.
    fs::path ShareFile(std::size_t size, char fill = 'h') {
        // The file is truncated and rewritten under the same name, so a second call stands for a
        // changed source on the share.
        const fs::path file = Share / "Kestrine.qch";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(size, fill);
        return file;
    }
    // No file of the copy's folder but the copy itself (no partial file left).
    std::vector<std::string> CopyFolderFiles() const {
        std::vector<std::string> names;
        // With an error code a missing folder gives an empty list instead of an exception; after
        // an abort the folder need not exist.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(LocalCopy().parent_path(), ec)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }
    static int WindowsShown(const QString& caption) {
        // Counts since the last reset of the recorder, so the numbers add up within a test: one
        // copy gives 1, the next 2.
        int n = 0;
        for (const QString& c : TDialogAnswers::ShownWindows()) {
            n += c == caption ? 1 : 0;
        }
        return n;
    }
    // The progress window is left to the copy, which closes it when done.
    static void LetTheCopyFinish(QString* lastSize = nullptr) {
        // The step must be queued before the call that opens the window. It keeps the lastSize
        // pointer, so the caller's string has to live until the copy is over.
        TDialogAnswers::QueueModalStep([lastSize](QDialog& d) {
            // The cast is to a reference, so a different dialog throws here instead of being
            // treated as the progress window.
            auto& w = dynamic_cast<TfrmHelpProgress&>(d);
            EXPECT_EQ(w.windowTitle(), QStringLiteral("Downloading Help File"));
            EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_EQ(w.btnAbort->text(), QStringLiteral("Abort"));
            EXPECT_EQ(w.lblText->text(),
                      QStringLiteral("Retrieving help file for Kestrine\nPress \"ABORT\" to "
                                     "cancel this process"));
            // Waiting through qWait keeps events running, which the copy needs to update and close
            // its window. The loop gives up after 1000 waits of 5 ms, about 5 seconds, and the
            // check below then fails.
            for (int i = 0; i < 1000 && w.isVisible(); ++i) {
                QTest::qWait(5);
            }
            EXPECT_FALSE(w.isVisible());
            EXPECT_EQ(w.result(), QDialog::Accepted);
            if (lastSize) {
                *lastSize = w.lblSize->text();
            }
        });
    }

    test::TempSettings Settings;
    // After the settings: the reset closes the help window while its cache folder is there.
    test::ProcessStateScope FreshProcess;
    fs::path Share;

  private:
    // The name pointers refer to string literals from the constructor's loop, so they stay valid
    // until the destructor uses them.
    std::vector<std::pair<const char*, std::optional<std::string>>> FOld;
};

TEST_F(Help, NetworkRule) {
    // The first two paths are recognised by their leading double slashes or backslashes, though no
    // such server exists. The next two depend on the folder query.
    EXPECT_TRUE(IsNetworkSource("//fileserver/apps/Kestrine.qch"));
    EXPECT_TRUE(IsNetworkSource("\\\\fileserver\\apps\\Kestrine.qch"));
    EXPECT_TRUE(IsNetworkSource(Share / "Kestrine.qch"));
    EXPECT_FALSE(IsNetworkSource(Settings.Folder() / "Kestrine.qch"));
    // The statfs answer for this machine's temporary folder: a local file system.
    SetNetworkFolderQuery(nullptr);
    EXPECT_FALSE(IsNetworkFileSystem(Settings.Folder()));
}

TEST_F(Help, LocalHelpFileIsUsedInPlaceEvenWhenMissing) {
    // A bare file name is looked up from the program folder. As that folder isn't on the network,
    // the name is set without a window or message even though no file is there.
    SetProgramFolder(Settings.Folder());
    VerifyHelpFile(QStringLiteral("Kestrine.qch"), false);
    EXPECT_EQ(ApplicationHelpFile().toStdString(), (Settings.Folder() / "Kestrine.qch").string());
    EXPECT_TRUE(TDialogAnswers::ShownWindows().empty());
    EXPECT_TRUE(TDialogAnswers::ShownMessages().empty());
}

// Installed, the help file lies in the prefix's share folder rather than beside the program.
TEST_F(Help, InstalledHelpFileIsFoundUnderTheSharedFolder) {
    const fs::path prefix = Settings.Folder() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "kestrine");
    SetProgramFolder(prefix / "bin");
    // With the file in neither place the program folder is the answer, which is also where a
    // missing file is then expected.
    EXPECT_EQ(HelpFolder("Kestrine.qch"), prefix / "bin");
    std::ofstream(prefix / "share" / "kestrine" / "Kestrine.qch") << "help";
    EXPECT_EQ(HelpFolder("Kestrine.qch"), prefix / "share" / "kestrine");
    VerifyHelpFile(QStringLiteral("Kestrine.qch"), false);
    EXPECT_EQ(ApplicationHelpFile().toStdString(),
              (prefix / "share" / "kestrine" / "Kestrine.qch").string());
    // Beside the program it wins.
    std::ofstream(prefix / "bin" / "Kestrine.qch") << "help";
    EXPECT_EQ(HelpFolder("Kestrine.qch"), prefix / "bin");
}

// From the share: copied the first time with the progress window, then reused while current,
// copied again when the source changes.
TEST_F(Help, NetworkHelpFileIsCopiedOnceAndAgainWhenChanged) {
    // 300 * 1024 bytes is a whole number of KB, so the size text at the end reads the same on both
    // sides of "out of".
    const fs::path source = ShareFile(300 * 1024);
    QString size;
    LetTheCopyFinish(&size);
    VerifyHelpFile(QString::fromStdString(source.string()), false);
    EXPECT_EQ(ApplicationHelpFile().toStdString(), LocalCopy().string());
    EXPECT_EQ(WindowsShown(QStringLiteral("Downloading Help File")), 1);
    EXPECT_EQ(size, QStringLiteral("300 KB out of 300 KB"));
    // The copy must count as current straight after it is made; otherwise each request would fetch
    // the file again.
    EXPECT_TRUE(IsCurrentCopy(source, LocalCopy()));
    EXPECT_EQ(fs::file_size(LocalCopy()), 300u * 1024);
    EXPECT_EQ(CopyFolderFiles(), std::vector<std::string>{"Kestrine.qch"});

    // Current: used at once.
    SetApplicationHelpFile(QStringLiteral("before.qch"));
    // No dialog step is queued for this call, and the window count stays at 1: the existing copy
    // is taken without opening the progress window.
    VerifyHelpFile(QString::fromStdString(source.string()), false);
    EXPECT_EQ(ApplicationHelpFile().toStdString(), LocalCopy().string());
    EXPECT_EQ(WindowsShown(QStringLiteral("Downloading Help File")), 1);

    // A new size, then a new age with the same size: each is fetched again.
    ShareFile(310 * 1024, 'n');
    LetTheCopyFinish();
    VerifyHelpFile(QString::fromStdString(source.string()), false);
    EXPECT_EQ(WindowsShown(QStringLiteral("Downloading Help File")), 2);
    EXPECT_EQ(fs::file_size(LocalCopy()), 310u * 1024);

    // The size stays at 310 KB and the time moves by 5 seconds, so this shows that the time alone
    // makes the copy stale.
    fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
    EXPECT_FALSE(IsCurrentCopy(source, LocalCopy()));
    LetTheCopyFinish();
    VerifyHelpFile(QString::fromStdString(source.string()), false);
    EXPECT_EQ(WindowsShown(QStringLiteral("Downloading Help File")), 3);
    EXPECT_TRUE(IsCurrentCopy(source, LocalCopy()));
}

// Abort while the copy runs: the help file name stays, no error box, no file where a later
// request would take it as current; the next request starts afresh.
TEST_F(Help, AbortLeavesNothingAndTheNextRetrievalStartsAfresh) {
    const fs::path source = ShareFile(4 * 1024 * 1024);
    // A pause of 3 ms for each chunk stretches the copy of 4 MB, so that the click on Abort falls
    // while it is still running.
    SetCopyChunkHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
    int shownValue = -1;
    QString sizeText;
    TDialogAnswers::QueueModalStep([&](QDialog& d) {
        auto& w = dynamic_cast<TfrmHelpProgress&>(d);
        // Waits for visible progress before aborting; a click at 0 would not show that a copy
        // already under way is stopped and its data removed.
        for (int i = 0; i < 1000 && w.prgCopy->value() <= 0; ++i) {
            QTest::qWait(5);
        }
        shownValue = w.prgCopy->value();
        sizeText = w.lblSize->text();
        QTest::mouseClick(w.btnAbort, Qt::LeftButton);
    });
    VerifyHelpFile(QString::fromStdString(source.string()), false);
    EXPECT_GT(shownValue, 0);
    EXPECT_TRUE(sizeText.endsWith(QStringLiteral(" out of 4 MB"))) << sizeText.toStdString();
    // The flag stays set after the abort, and the next retrieval has to clear it itself, as
    // checked at the end of this test.
    EXPECT_TRUE(RetrievalCancelled().load());
    EXPECT_EQ(ApplicationHelpFile(), QStringLiteral("before.qch"));
    EXPECT_TRUE(TDialogAnswers::ShownMessages().empty());
    EXPECT_FALSE(fs::exists(LocalCopy()));
    // The whole folder is looked at, not just the final name, so a partial file under another name
    // would be found too.
    EXPECT_TRUE(CopyFolderFiles().empty());

    SetCopyChunkHook(nullptr);
    LetTheCopyFinish();
    VerifyHelpFile(QString::fromStdString(source.string()), false);
    EXPECT_FALSE(RetrievalCancelled().load());
    EXPECT_EQ(ApplicationHelpFile().toStdString(), LocalCopy().string());
    EXPECT_TRUE(IsCurrentCopy(source, LocalCopy()));
}

TEST_F(Help, CancelledCopyLeavesNoFile) {
    const fs::path source = ShareFile(512 * 1024);
    const fs::path target = Settings.Folder() / "copy.qch";
    std::atomic<bool> cancel{false};
    std::vector<TCopyProgress> reports;
    // The cancel flag is raised from inside the report, once 128 KB of 512 KB are copied. That
    // fixes the moment of the cancel without threads or waiting, and the copy must return false
    // and remove what it wrote.
    EXPECT_FALSE(CopyWithProgress(source, target, cancel, [&](const TCopyProgress& p) {
        reports.push_back(p);
        if (p.Copied >= 128 * 1024) {
            cancel = true;
        }
    }));
    EXPECT_FALSE(fs::exists(target));
    // There must be an opening report, marked StreamStart and already carrying the total, and at
    // least one more with the progress that triggered the cancel.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_TRUE(reports.front().StreamStart);
    EXPECT_EQ(reports.front().Total, 512u * 1024);
    // The name is searched for as a part of each file name, which also catches a temporary file
    // named after the target.
    for (const auto& e : fs::directory_iterator(Settings.Folder())) {
        EXPECT_EQ(e.path().filename().string().find("copy.qch"), std::string::npos)
            << e.path().filename().string();
    }
    // A source that cannot be read: failure, nothing written.
    EXPECT_FALSE(CopyWithProgress(Share / "missing.qch", target, cancel, {}));
    EXPECT_FALSE(fs::exists(target));
}

// A missing help file on the network asks Abort, Retry or Ignore.
TEST_F(Help, MissingNetworkHelpFileAsks) {
    const QString missing = QString::fromStdString((Share / "Kestrine.qch").string());
    struct Case {
        std::vector<QMessageBox::StandardButton> Answers;
        QString HelpFile;
    };
    // Abort clears the help file name and Ignore keeps the old one. Retry looks again, finds the
    // file still missing and asks once more, so that case needs two answers.
    const Case cases[] = {
        {{QMessageBox::Abort}, QString()},
        {{QMessageBox::Ignore}, QStringLiteral("before.qch")},
        {{QMessageBox::Retry, QMessageBox::Ignore}, QStringLiteral("before.qch")},
    };
    for (const Case& c : cases) {
        // Clears the messages recorded for the previous case, so that the count below belongs to
        // this case alone.
        TDialogAnswers::Reset();
        SetApplicationHelpFile(QStringLiteral("before.qch"));
        for (QMessageBox::StandardButton a : c.Answers) {
            TDialogAnswers::QueueMessageAnswer(a);
        }
        VerifyHelpFile(missing, false);
        EXPECT_EQ(ApplicationHelpFile(), c.HelpFile);
        const auto& shown = TDialogAnswers::ShownMessages();
        // One message for each queued answer; a further question or a missing one stops the test
        // before the texts are compared.
        ASSERT_EQ(shown.size(), c.Answers.size());
        for (const TShownMessage& m : shown) {
            EXPECT_EQ(m.Text, QStringLiteral("Error while trying to open \"Ziru Vereve\" help."));
            EXPECT_EQ(m.Caption, QStringLiteral("Help File"));
            EXPECT_EQ(m.Icon, QMessageBox::Critical);
            EXPECT_EQ(m.Buttons, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        }
    }
}

// After Abort in the "Help File" box there is no help file: Help opens nothing, not the last one.
TEST_F(Help, AfterAbortHelpOpensNoFile) {
    const fs::path built = KESTRINE_BUILT_HELP_FILE;
    ASSERT_TRUE(fs::exists(built)) << built;
    InstallHelpViewer();
    SetApplicationHelpFile(QString::fromStdString(built.string()));
    ApplicationHelpCommand(kHelpContents, 0);
    ASSERT_NE(OpenHelpWindow(), nullptr);
    delete OpenHelpWindow();

    TDialogAnswers::QueueMessageAnswer(QMessageBox::Abort);
    VerifyHelpFile(QString::fromStdString((Share / "Kestrine.qch").string()), false);
    ASSERT_EQ(ApplicationHelpFile(), QString());
    ApplicationHelpCommand(kHelpContents, 0);
    EXPECT_EQ(OpenHelpWindow(), nullptr);
}

// The help window over the help file this build compiled.
TEST_F(Help, HelpCommandsOpenTheMatchingPage) {
    const fs::path built = KESTRINE_BUILT_HELP_FILE;
    ASSERT_TRUE(fs::exists(built)) << built;
    SetProgramFolder(built.parent_path());
    InstallHelpViewer();
    SetApplicationHelpFile(QString::fromStdString(built.string()));

    struct Case {
        int Command;
        int Data;
        const char* Page;
        const char* Heading;
    };
    const Case cases[] = {
        {kHelpContents, 0, "index.html", "Getting started with Kestrine"},
        {kHelpContext, 4, "connect_to.html", "Choosing the server: Connect To and Add Server"},
        {kHelpContext, 1000, "export.html", "Exporting to a spreadsheet"},
        {kHelpContext, 77, "index.html", "Getting started with Kestrine"},
    };
    for (const Case& c : cases) {
        ApplicationHelpCommand(c.Command, c.Data);
        THelpWindow* w = OpenHelpWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->CurrentUrl().fileName().toStdString(), c.Page);
        EXPECT_TRUE(w->browser->toPlainText().startsWith(QString::fromLatin1(c.Heading)))
            << w->browser->toPlainText().left(80).toStdString();
    }

    // Contents, index and full-text search come from the help engine.
    THelpWindow* w = OpenHelpWindow();
    QHelpEngine* engine = w->Engine();
    EXPECT_EQ(w->tabs->count(), 3);
    // The engine builds contents, index and search index on threads of its own: wait for each,
    // as long as a loaded machine needs.
    constexpr int kEngineLimitMs = 60000;
    QHelpContentModel* contents = engine->contentModel();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !contents->isCreatingContents() && contents->rowCount() > 0; },
                        kEngineLimitMs));
    ASSERT_EQ(contents->rowCount(), 1);
    EXPECT_EQ(contents->rowCount(contents->index(0, 0)), 8);
    QHelpIndexModel* index = engine->indexModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !index->isCreatingIndex() && index->rowCount() > 0; },
                                kEngineLimitMs));
    EXPECT_TRUE(index->stringList().contains(QStringLiteral("Add Server")));

    // Opening the help file started an indexing run; the reindex cancels it, and the cancelled
    // run reports its end as well, while the new one has yet to write the index. Search after
    // each end until one finds the page: only a miss after the last run's end counts.
    QHelpSearchEngine* search = engine->searchEngine();
    QSignalSpy indexed(search, &QHelpSearchEngine::indexingFinished);
    search->reindexDocumentation();
    int results = 0;
    bool tunnelFound = false;
    for (int ends = 0; !tunnelFound;) {
        if (indexed.count() == ends && !indexed.wait(kEngineLimitMs)) {
            break;
        }
        ends = static_cast<int>(indexed.count());
        QSignalSpy searched(search, &QHelpSearchEngine::searchingFinished);
        search->search(QStringLiteral("plink"));
        ASSERT_TRUE(searched.count() > 0 || searched.wait(kEngineLimitMs));
        results = search->searchResultCount();
        for (const QHelpSearchResult& r : search->searchResults(0, results)) {
            tunnelFound |= r.url().fileName() == QStringLiteral("tunnel.html");
        }
    }
    EXPECT_GE(results, 1);
    EXPECT_TRUE(tunnelFound);

    ApplicationHelpCommand(kHelpQuit);
    QApplication::processEvents();
    EXPECT_EQ(OpenHelpWindow(), nullptr);
}

}  // namespace
}  // namespace kestrine

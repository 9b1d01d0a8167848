#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/help_files.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrine {

// The help file the program ships next to itself (it stands for the compiled HTML help).
inline constexpr const char* kHelpFileName = "Kestrine.qch";

// Set when the user aborts a retrieval; reset when the next retrieval starts.
std::atomic<bool>& RetrievalCancelled();

// The folder of the running program, where a help file named without a folder lies. Tests may
// put another in its place; "" goes back to the program's own.
std::filesystem::path ProgramFolder();
void SetProgramFolder(const std::filesystem::path& folder);

// Where a help file named without a folder lies: the program's folder, or in an installed
// program the share folder of its prefix (bin/../share/kestrine) when the file is there.
std::filesystem::path HelpFolder(const std::filesystem::path& name);

// The per-user application-data folder that local copies go under (QStandardPaths).
std::filesystem::path ApplicationDataFolder();

// Checks and, when it lies on the network, localises the help file, replacing the
// application's help file name with the path to use. A help file that cannot be had asks
// Abort, Retry or Ignore.
void VerifyHelpFile(const QString& fileName, bool dailyWarning);

struct TPreparedHelp {
    std::filesystem::path Path;
    bool Success = false;
};
// The source in place when it is local; else its current local copy, fetched when needed.
TPreparedHelp PrepareLocalHelp(const std::filesystem::path& source);

// Copies source to destination on a worker thread under the progress window; Abort cancels.
bool RetrieveHelpFile(const std::filesystem::path& source,
                      const std::filesystem::path& destination);

// "Downloading Help File": the text, an Abort button, the progress bar and the size text.
class TfrmHelpProgress : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmHelpProgress(QWidget* parent = nullptr);

    QLabel* lblText = nullptr;
    QProgressBar* prgCopy = nullptr;
    QLabel* lblSize = nullptr;
    QPushButton* btnAbort = nullptr;

    // On the user-interface thread.
    void ShowProgress(const TCopyProgress& progress);
};

// The copy's worker: copies on its own thread, reports progress to the window through the
// user-interface thread, closes the window when done unless the retrieval was cancelled, and
// frees itself. Its end is signalled through Completion, which outlives it.
class tRetrivalThread {
  public:
    struct TCompletion {
        std::atomic<bool> fDone{false};
        std::atomic<bool> fSuccess{false};
    };

    // Created suspended; Start runs it.
    static tRetrivalThread* Create(const std::filesystem::path& Source,
                                   const std::filesystem::path& Destination,
                                   TfrmHelpProgress* AForm, std::atomic<bool>* Canceled);
    std::shared_ptr<TCompletion> Completion() const { return FCompletion; }
    void Start();

  private:
    tRetrivalThread() = default;
    void Execute();

    std::filesystem::path fFrom;
    std::filesystem::path fTo;
    TfrmHelpProgress* fForm = nullptr;
    std::atomic<bool>* fAbort = nullptr;
    std::shared_ptr<TCompletion> FCompletion = std::make_shared<TCompletion>();
};

}  // namespace kestrine

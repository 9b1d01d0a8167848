/*
 * Finds the program's help file and, when it lies on a network, fetches it to the user's data
 * folder behind a progress window. VerifyHelpFile completes the path and calls PrepareLocalHelp,
 * which calls RetrieveHelpFile only if no current copy exists. That function runs the modal window
 * on the calling thread while a detached worker copies; the worker reaches the window only through
 * queued calls. The two threads share the cancel flag and a completion record, and the window must
 * live until that record says done.
 */
#include "app/help_manager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <chrono>
#include <random>
#include <thread>

#include "broker/process_state.h"
#include "broker/user_interface.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"

namespace kestrine {

namespace fs = std::filesystem;

namespace {

fs::path& ProgramFolderOverride() {
    static TProcessWide<fs::path> folder;
    return *folder;
}

QString Title() {
    return QApplication::applicationDisplayName();
}

// SizeText takes a single char, so a separator that is longer or outside ASCII, such as the Arabic
// one, falls back to a point.
char DecimalPoint() {
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode())
                                                         : '.';
}

// SizeText and the progress bar work in 32 bits, so larger counts stick at the top instead of
// wrapping: 5 GiB shows as 4 GB, not 1 GB.
std::uint32_t Clamp32(std::uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

}  // namespace

std::atomic<bool>& RetrievalCancelled() {
    // The lambda runs once, on the first call, so the reset is registered a single time. The flag
    // is static, which keeps the pointer given to the detached worker valid.
    static std::atomic<bool>& cancelled = []() -> std::atomic<bool>& {
        static std::atomic<bool> created{false};
        AddProcessStateReset([] { created = false; });
        return created;
    }();
    return cancelled;
}

fs::path ProgramFolder() {
    if (!ProgramFolderOverride().empty()) {
        return ProgramFolderOverride();
    }
    return fs::path(QCoreApplication::applicationDirPath().toStdString());
}

void SetProgramFolder(const fs::path& folder) {
    ProgramFolderOverride() = folder;
}

// With the program in /usr/bin, the second place is /usr/share/kestrine. When neither place has
// the file, the program's folder is returned, so the caller still gets a full path, though to a
// missing file.
fs::path HelpFolder(const fs::path& name) {
    const fs::path program = ProgramFolder();
    std::error_code ec;
    if (!fs::exists(program / name, ec)) {
        const fs::path installed = program.parent_path() / "share" / "kestrine";
        if (fs::exists(installed / name, ec)) {
            return installed;
        }
    }
    return program;
}

fs::path ApplicationDataFolder() {
    return fs::path(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString());
}

TfrmHelpProgress::TfrmHelpProgress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmHelpProgress"));
    setWindowTitle(QStringLiteral("Downloading Help File"));
    // CustomizeWindowHint with only the title hint leaves out the close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    lblText = new QLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setText(QStringLiteral("Retrieving help file for ") + Title() +
                     QStringLiteral("\nPress \"ABORT\" to cancel this process"));
    lblSize = new QLabel(this);
    lblSize->setObjectName(QStringLiteral("lblSize"));
    lblSize->setAlignment(Qt::AlignCenter);
    prgCopy = new QProgressBar(this);
    prgCopy->setObjectName(QStringLiteral("prgCopy"));
    prgCopy->setTextVisible(false);
    // An equal minimum and maximum make the bar show plain activity until the first report brings
    // the total.
    prgCopy->setRange(0, 0);
    btnAbort = new QPushButton(QStringLiteral("Abort"), this);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    btnAbort->setDefault(true);
    // The result code is what RetrieveHelpFile looks for after the modal loop; the cancel flag is
    // set there and not here.
    connect(btnAbort, &QPushButton::clicked, this, [this] { done(mrAbort); });

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(lblText, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAbort);
    buttons->addStretch();
    auto* bars = new QVBoxLayout;
    bars->setContentsMargins(8, 0, 8, 0);
    bars->addWidget(lblSize);
    bars->addWidget(prgCopy);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addLayout(bars);

    // 180 pixels high at 96 pixels per inch, scaled to the screen.
    const int height = 180 * logicalDpiY() / 96;
    // At 144 dots per inch the height is 180 * 144 / 96 = 270; the width is at least 360 pixels.
    setFixedSize(qMax(sizeHint().width(), 360), height);
}

void TfrmHelpProgress::ShowProgress(const TCopyProgress& progress) {
    // Reports queued before an Abort may still arrive after it and are dropped here.
    if (RetrievalCancelled().load()) {
        return;
    }
    if (progress.StreamStart) {
        // The bar counts in KB so that the values fit an int. The added 1 keeps the maximum above
        // zero, since a range of 0 to 0 would bring back the activity display: 500 bytes give 0 to
        // 1, 10000 bytes give 0 to 10.
        prgCopy->setRange(0, static_cast<int>(Clamp32(progress.Total) / 1024 + 1));
    }
    prgCopy->setValue(static_cast<int>(Clamp32(progress.Copied) / 1024));
    lblSize->setText(QString::fromStdString(SizeText(Clamp32(progress.Copied), DecimalPoint()) +
                                            " out of " +
                                            SizeText(Clamp32(progress.Total), DecimalPoint())));
}

tRetrivalThread* tRetrivalThread::Create(const fs::path& Source, const fs::path& Destination,
                                         TfrmHelpProgress* AForm, std::atomic<bool>* Canceled) {
    auto* thread = new tRetrivalThread;
    thread->fFrom = Source;
    thread->fTo = Destination;
    thread->fForm = AForm;
    thread->fAbort = Canceled;
    return thread;
}

void tRetrivalThread::Start() {
    // Nobody joins the thread, and Execute deletes the object, so the worker must not be used
    // after Start.
    std::thread([this] { Execute(); }).detach();
}

void tRetrivalThread::Execute() {
    // The window belongs to the user-interface thread: everything it shows is queued there.
    QPointer<TfrmHelpProgress> form(fForm);
    std::atomic<bool>* cancelled = fAbort;
    // The callback runs on the worker thread. It takes the report by value because the copy goes
    // on before the queued call is handled, and the window is tested again when that call runs.
    const bool success = CopyWithProgress(fFrom, fTo, *cancelled, [form](const TCopyProgress& p) {
        if (form) {
            QMetaObject::invokeMethod(
                form.data(),
                [form, p] {
                    if (form) {
                        form->ShowProgress(p);
                    }
                },
                Qt::QueuedConnection);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(std::random_device{}() % 100));
    // After an Abort the modal loop has already ended, so there is nothing left to close.
    if (!cancelled->load() && form) {
        QMetaObject::invokeMethod(
            form.data(),
            [form] {
                if (form) {
                    form->done(QDialog::Accepted);
                }
            },
            Qt::QueuedConnection);
    }
    // The record is held locally because the member goes with the object. Success is stored before
    // done, since the waiting thread reads it as soon as it sees done.
    std::shared_ptr<TCompletion> completion = FCompletion;
    delete this;
    completion->fSuccess = success;
    completion->fDone = true;
}

bool RetrieveHelpFile(const fs::path& source, const fs::path& destination) {
    // Each retrieval starts uncancelled: an earlier Abort does not cancel this one.
    RetrievalCancelled() = false;
    auto form = std::make_unique<TfrmHelpProgress>(QApplication::activeWindow());
    tRetrivalThread* worker =
        tRetrivalThread::Create(source, destination, form.get(), &RetrievalCancelled());
    // Fetched before Start, because a quick worker may have deleted itself by the next line.
    const std::shared_ptr<tRetrivalThread::TCompletion> completion = worker->Completion();
    worker->Start();
    if (ExecModal(*form) == mrAbort) {
        RetrievalCancelled() = true;
    }
    // Needed after a normal end as well: the worker asks the window to close before it marks
    // itself done. Handling events here keeps the screen alive while a cancelled copy reaches its
    // next check.
    while (!completion->fDone.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    // Delivers the calls the worker queued last, while the window still exists.
    QCoreApplication::processEvents();
    form.reset();
    return completion->fSuccess.load();
}

// Failures come back as Success false, standard exceptions included. A local source is returned
// without a check that it exists; only a network source is looked up first.
TPreparedHelp PrepareLocalHelp(const fs::path& source) {
    try {
        if (!IsNetworkSource(source)) {
            return {source, true};
        }
        std::error_code ec;
        if (!fs::exists(source, ec)) {
            return {source, false};
        }
        const fs::path local =
            LocalCopyPath(ApplicationDataFolder(), Title().toStdString(), source);
        if (IsCurrentCopy(source, local)) {
            return {local, true};
        }
        return {local, RetrieveHelpFile(source, local)};
    } catch (const std::exception&) {
        return {source, false};
    }
}

void VerifyHelpFile(const QString& fileName, bool dailyWarning) {
    THourglassScope hourglass;
    fs::path full(fileName.toStdString());
    // A bare name such as "Kestrine.qch" is searched for in HelpFolder; a name with a folder is
    // taken as it stands.
    if (!full.has_parent_path()) {
        full = HelpFolder(full) / full;
    }
    const TPreparedHelp prepared = PrepareLocalHelp(full);
    // While the cancel flag is set, the application's help file name stays as it was and no
    // message appears.
    if (prepared.Success || RetrievalCancelled().load()) {
        if (!RetrievalCancelled().load()) {
            SetApplicationHelpFile(QString::fromStdString(prepared.Path.string()));
        }
    } else {
        const QMessageBox::StandardButton answer =
            ShowMessage(QApplication::activeWindow(),
                        QStringLiteral("Error while trying to open \"Ziru Vereve\" help."),
                        QStringLiteral("Help File"), QMessageBox::Critical,
                        QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        // Abort empties the name, which makes the viewer open nothing. Ignore keeps the current
        // name. Retry starts over with the completed path, so the folder search is not repeated.
        if (answer == QMessageBox::Abort) {
            SetApplicationHelpFile(QString());
        } else if (answer == QMessageBox::Retry) {
            VerifyHelpFile(QString::fromStdString(full.string()), false);
        }
    }
    // The operating-system update check applies to WinHelp files on another platform only.
    (void)dailyWarning;
}

}  // namespace kestrine

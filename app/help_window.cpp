/*
 * Shows the program's help pages in a single window with contents, index and search beside the
 * page. InstallHelpViewer hooks it to the application's help commands; each request picks a file,
 * creates the window if there is none, loads the file and then shows the page. Pages are read out
 * of the help file through the help engine, so a file has to be registered before its pages can be
 * found. The window frees itself on closing, while the name of the last loaded file is kept for
 * the next one.
 */
#include "app/help_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QPointer>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/help_manager.h"
#include "app/pictures.h"
#include "broker/process_state.h"
#include "broker/widgets/app_front.h"

namespace kestrine {

namespace {

// The one help window; a reset closes it.
QPointer<THelpWindow>& Window() {
    // The pointer clears itself when the window is deleted, so a closed window reads as null and
    // the next request makes a new one. The lambda registers the reset only once.
    static QPointer<THelpWindow>& window = []() -> QPointer<THelpWindow>& {
        static QPointer<THelpWindow> created;
        AddProcessStateReset([] { delete created.data(); });
        return created;
    }();
    return window;
}

// Kept outside the window because it must outlast it: LoadHelpFile writes it and ViewerHelpFile
// reads it, perhaps after the window was closed.
QString& LastHelpFile() {
    static TProcessWide<QString> file;
    return *file;
}

QUrl PageUrl(const QString& page) {
    return QUrl(QStringLiteral("qthelp://%1/doc/%2").arg(QLatin1String(kHelpNamespace), page));
}

QString CollectionFile() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/help");
    // The engine creates its collection file but not the folder around it.
    QDir().mkpath(folder);
    return folder + QStringLiteral("/kestrine.qhc");
}

// Chooses in a fixed order: a .qch file named by the application, then the last one loaded, then
// the one shipped with the program. The last two serve a name of another type, which this viewer
// cannot read.
QString ViewerHelpFile() {
    const QString app = ApplicationHelpFile();
    // No name (Abort in the "Help File" box empties it): there is no file to open, not the last.
    if (app.isEmpty()) {
        return QString();
    }
    if (app.endsWith(QStringLiteral(".qch"), Qt::CaseInsensitive)) {
        return app;
    }
    if (!LastHelpFile().isEmpty()) {
        return LastHelpFile();
    }
    return QString::fromStdString((HelpFolder(kHelpFileName) / kHelpFileName).string());
}

void ShowHelp(const QString& page) {
    const QString file = ViewerHelpFile();
    if (file.isEmpty()) {
        return;
    }
    THelpWindow* window = Window();
    if (window == nullptr) {
        // Owned by a modal window that is up, so that it opens above it and takes input.
        window = new THelpWindow(QApplication::activeModalWidget());
        // Closing deletes the window instead of hiding it, and that is what empties the pointer in
        // Window().
        window->setAttribute(Qt::WA_DeleteOnClose);
        Window() = window;
    }
    // Loading comes before the page, whose address only resolves once the file is registered. If
    // the same file is already loaded, this returns at once.
    window->LoadHelpFile(file);
    window->ShowPage(page);
    window->show();
    // An open window may be behind others or without focus, and show alone does not change that.
    window->raise();
    window->activateWindow();
}

}  // namespace

// Numbers without a page of their own open the contents page, so a new context works before it is
// listed here. 1000 is the Help button of the folder dialog.
QString HelpPageOfContext(int context) {
    switch (context) {
        case 4:
            return QStringLiteral("connect_to.html");
        case 1000:
            return QStringLiteral("export.html");
        default:
            return QString::fromLatin1(kContentsPage);
    }
}

THelpBrowser::THelpBrowser(QHelpEngine& engine, QWidget* parent)
    : QTextBrowser(parent), FEngine(engine) {
    setOpenExternalLinks(true);
}

// QTextBrowser has no knowledge of qthelp addresses, so pages, pictures and style sheets with that
// scheme are taken from the engine; other schemes go to the base class.
QVariant THelpBrowser::loadResource(int type, const QUrl& name) {
    if (name.scheme() == QLatin1String("qthelp")) {
        const QByteArray data = FEngine.fileData(name);
        // Style sheets are read as text.
        return type == QTextDocument::StyleSheetResource ? QVariant(QString::fromUtf8(data))
                                                         : QVariant(data);
    }
    return QTextBrowser::loadResource(type, name);
}

THelpWindow::THelpWindow(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Kestrine Help"));
    setWindowIcon(ApplicationIcon());
    FEngine = new QHelpEngine(CollectionFile(), this);
    // Registering a help file writes to the collection, which a read-only engine refuses. This has
    // to be set before setupData opens it.
    FEngine->setReadOnly(false);
    FEngine->setupData();

    browser = new THelpBrowser(*FEngine, this);
    browser->setObjectName(QStringLiteral("helpBrowser"));

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("helpTabs"));
    tabs->addTab(FEngine->contentWidget(), QStringLiteral("&Contents"));
    tabs->addTab(FEngine->indexWidget(), QStringLiteral("&Index"));
    auto* search = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(search);
    searchLayout->addWidget(FEngine->searchEngine()->queryWidget());
    searchLayout->addWidget(FEngine->searchEngine()->resultWidget(), 1);
    tabs->addTab(search, QStringLiteral("&Search"));

    connect(FEngine->contentWidget(), &QHelpContentWidget::linkActivated, browser,
            [this](const QUrl& url) { browser->setSource(url); });
    connect(FEngine->indexWidget(), &QHelpIndexWidget::documentActivated, browser,
            [this](const QHelpLink& link, const QString&) { browser->setSource(link.url); });
    // A keyword that belongs to several pages arrives through this signal; the first page is
    // opened without asking.
    connect(FEngine->indexWidget(), &QHelpIndexWidget::documentsActivated, browser,
            [this](const QList<QHelpLink>& links, const QString&) {
                if (!links.isEmpty()) {
                    browser->setSource(links.front().url);
                }
            });
    // The query widget only announces a search; it has to be passed on to the engine, which then
    // fills the result widget.
    connect(FEngine->searchEngine()->queryWidget(), &QHelpSearchQueryWidget::search, this, [this] {
        FEngine->searchEngine()->search(FEngine->searchEngine()->queryWidget()->searchInput());
    });
    connect(FEngine->searchEngine()->resultWidget(), &QHelpSearchResultWidget::requestShowLink,
            browser, [this](const QUrl& url) { browser->setSource(url); });
    // Keeps the contents tree on the page shown, whichever way it was reached. Moving the current
    // entry does not activate it, so this does not load the page again.
    connect(browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
        FEngine->contentWidget()->setCurrentIndex(FEngine->contentWidget()->indexOf(url));
    });

    auto* splitter = new QSplitter(this);
    splitter->addWidget(tabs);
    splitter->addWidget(browser);
    // Extra width goes to the page, while the tabs stay near their starting 240 pixels.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 660});
    setCentralWidget(splitter);
    resize(900, 600);
}

THelpWindow::~THelpWindow() = default;

// Returns false when the file cannot be read as help or cannot be registered; FHelpFile then keeps
// its value, so the same file is tried again next time.
bool THelpWindow::LoadHelpFile(const QString& file) {
    const QString path = QFileInfo(file).absoluteFilePath();
    if (path == FHelpFile) {
        return true;
    }
    const QString ns = QHelpEngineCore::namespaceName(path);
    if (ns.isEmpty()) {
        return false;
    }
    // The collection stays on disk between runs and holds a namespace once. If it points to
    // another path, such as an earlier local copy, that entry must go before this file can take
    // its place.
    if (FEngine->registeredDocumentations().contains(ns) &&
        QFileInfo(FEngine->documentationFileName(ns)).absoluteFilePath() != path) {
        FEngine->unregisterDocumentation(ns);
    }
    bool changed = false;
    if (!FEngine->registeredDocumentations().contains(ns)) {
        if (!FEngine->registerDocumentation(path)) {
            return false;
        }
        changed = true;
    }
    FHelpFile = path;
    LastHelpFile() = path;
    // Reads the collection again so that the contents and index include the new file.
    FEngine->setupData();
    // The count is also zero before any search has run, so a new window rebuilds the search index
    // even when the file was registered in an earlier run.
    if (changed || FEngine->searchEngine()->searchResultCount() == 0) {
        FEngine->searchEngine()->reindexDocumentation();
    }
    return true;
}

void THelpWindow::ShowPage(const QString& page) {
    browser->setSource(PageUrl(page));
}

// Null when no window is open. The pointer is good only until the window closes, so don't keep it.
THelpWindow* OpenHelpWindow() {
    return Window();
}

void InstallHelpViewer() {
    // Until this handler is set, help commands do not reach this viewer. The data number matters
    // only for a context request, and commands not listed are ignored.
    SetHelpHandler([](int command, int data) {
        switch (command) {
            case kHelpQuit:
                // Quitting help with no window open does nothing, and none is created just to be
                // closed.
                if (THelpWindow* window = Window()) {
                    window->close();
                }
                break;
            case kHelpContents:
                ShowHelp(QString::fromLatin1(kContentsPage));
                break;
            case kHelpContext:
                ShowHelp(HelpPageOfContext(data));
                break;
            default:
                break;
        }
    });
}

}  // namespace kestrine

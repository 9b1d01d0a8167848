#pragma once

#include <QMainWindow>
#include <QTextBrowser>
#include <QUrl>

class QHelpEngine;
class QTabWidget;

namespace kestrine {

// The help file's namespace and folder: pages are qthelp://org.kestrine.help/doc/<page>.
inline constexpr const char* kHelpNamespace = "org.kestrine.help";
inline constexpr const char* kContentsPage = "index.html";

// The page a help context opens: Connect To (4), the export's folder choice (1000), ...; the
// contents for any other.
QString HelpPageOfContext(int context);

// Shows the pages of a help file through the help engine.
class THelpBrowser : public QTextBrowser {
    Q_OBJECT

  public:
    THelpBrowser(QHelpEngine& engine, QWidget* parent);
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    QHelpEngine& FEngine;
};

// The help window: contents, index and full-text search beside the page.
class THelpWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit THelpWindow(QWidget* parent = nullptr);
    ~THelpWindow() override;

    // Registers the help file with the engine (again when it moved) and builds its search
    // index; false when it is not a help file.
    bool LoadHelpFile(const QString& file);
    const QString& HelpFile() const { return FHelpFile; }
    // Shows a page of the help file by its name ("connect_to.html").
    void ShowPage(const QString& page);
    QUrl CurrentUrl() const { return browser->source(); }

    QHelpEngine* Engine() const { return FEngine; }
    QTabWidget* tabs = nullptr;
    THelpBrowser* browser = nullptr;

  private:
    QHelpEngine* FEngine = nullptr;
    QString FHelpFile;
};

// The open help window, if any.
THelpWindow* OpenHelpWindow();

// Makes the help window the receiver of the application's help commands: contents (3) and a
// help context (1) open it at their page, quit (2) closes it. The help file is the
// application's when it is one, else the one shown last, else the program's own.
void InstallHelpViewer();

}  // namespace kestrine

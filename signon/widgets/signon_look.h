#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

#include <optional>

#include "signon/widgets/signon_values.h"

class QMenu;
class QToolButton;

namespace kestrine {

class TZNVRichEdit;

// The screen the sign-on windows adapt to. "Large fonts" on this desktop is its scale factor:
// a device pixel ratio above 1 or a logical resolution above 96 dots per inch. The windows also
// take a user's appearance scheme ("Current" of "Control Panel\Appearance") whose name holds
// "LARGE" as large fonts.
struct TScreenMetrics {
    int Width = 0;
    bool LargeFonts = false;
};
TScreenMetrics ScreenMetrics();
// Tests stand in another screen; nullopt goes back to the real one.
void SetScreenMetricsOverride(std::optional<TScreenMetrics> metrics);

// The text-area font size for a large-font or small screen, by screen width.
int LargeFontSize(int screenWidth);

QFont ToQFont(const TSignonFont& font);
TSignonFont FromQFont(const QFont& font, TColor color);

// The broker's help file: "BrokerDr" of the machine's broker key followed by the file name.
QString BrokerHelpFile();

// What the sign-on and the notification window share: their look kept in the sign-on settings,
// the large-font adaptation, the Properties and About commands, and the Remember rule on close.
//
// This desktop gives a window no system menu to extend, so both commands are in the window's
// context menu (also offered in the text area's own context menu) and behind a small menu
// button that each window places in its bottom band.
class TSignonLookWindow : public QDialog {
    Q_OBJECT

  public:
    enum { scProperties = 1, scAbout = 2 };

    // The window's designed values.
    TSignonValues DefaultSignonConfiguration;
    QString OrigHelp;

    QToolButton* MenuButton() const { return FMenuButton; }
    QMenu* SystemMenu() const { return FSystemMenu; }

    // Runs one of the commands above; others are ignored.
    void SystemCommand(int command);

    // The text area takes the look in use, the window its designed place and size.
    void RestyleSignonWindow();

    TZNVRichEdit* TextArea() const { return FTextArea; }

  protected:
    TSignonLookWindow(QWidget* parent, QSize designSize);

    // Called at the end of the derived window's construction, when its controls exist:
    // adapts to the screen, records the designed look, reads the settings and applies them.
    // A stored colour or font size that is not a number is a conversion error.
    void SetUpLook(TZNVRichEdit* textArea);

    // The version shown by the About command.
    virtual QString AboutBrokerVersion() const = 0;

    // Puts the broker's help file in place; on show.
    void TakeOverHelp();

    void contextMenuEvent(QContextMenuEvent* event) override;
    void done(int result) override;

  private:
    QSize FDesignSize;
    TZNVRichEdit* FTextArea = nullptr;
    QToolButton* FMenuButton = nullptr;
    QMenu* FSystemMenu = nullptr;
    bool FHelpTaken = false;
};

}  // namespace kestrine

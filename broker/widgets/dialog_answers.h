#pragma once

#include <QColor>
#include <QFont>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace kestrine {

// Every modal question the windows ask goes through here, so a test can give the answers before
// the code that asks runs and can see afterwards what was shown. Without answers the real
// dialogs appear.
struct TShownMessage {
    QString Text;
    QString Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    // The window the box opened over ("" for none) and whether it stays on top as that one does.
    QString OwnerCaption;
    bool StaysOnTop = false;
};

// A font together with the colour chosen for it (the font dialog offers both).
struct TChosenFont {
    QFont Font;
    QColor Color;
};

// What a colour or font dialog was preset with.
struct TShownChoice {
    enum Kind { Color, Font } What = Color;
    QColor InitialColor;
    QFont InitialFont;
};

class TDialogAnswers {
  public:
    // Scripted: nothing modal ever waits for a person. A message box without a queued answer
    // returns its default button; a modal window without a queued step is closed as if by its
    // title bar; a colour or font dialog without an answer is cancelled.
    static void SetScripted(bool scripted);
    static bool Scripted();

    static void QueueMessageAnswer(QMessageBox::StandardButton answer);
    // Runs inside the window's modal loop once it is shown; drive the window with QTest events.
    static void QueueModalStep(std::function<void(QDialog&)> step);
    // nullopt: the dialog is cancelled.
    static void QueueColor(std::optional<QColor> answer);
    static void QueueFont(std::optional<TChosenFont> answer);

    static const std::vector<TShownMessage>& ShownMessages();
    static const std::vector<QString>& ShownWindows();  // captions, in the order shown
    static const std::vector<TShownChoice>& ShownChoices();
    // Answers queued but never asked for, so a test sees a question that did not come.
    static int UnusedAnswers();

    // Forget every answer and every record; scripted mode stays as it is.
    static void Reset();
};

// The width a window needs for its title bar to show caption whole: the caption in a bold title
// font, as window managers draw it, and the frame's icon and buttons. A message box is at least
// this wide, within the screen.
int TitleBarWidth(const QString& caption);

// Text that may come from the server as a window shows it: control characters other than
// TAB, CR and LF written as \xHH.
QString ShowableText(const QString& text);

// A modal message box. The default button is what Enter presses (and what a scripted box
// without an answer returns); NoButton picks the first of the buttons. The text is shown as
// ShowableText makes it.
QMessageBox::StandardButton ShowMessage(
    QWidget* parent, const QString& text, const QString& caption, QMessageBox::Icon icon,
    QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Shows dialog modally and returns its result. A dialog with no owner of its own opens over the
// window that is up (see KeepAbove).
int ExecModal(QDialog& dialog);

// The visible window a new dialog belongs over: requested (or the nearest of its owners) when
// shown, else the modal window that is up, else the active window; nullptr when there is none.
QWidget* DialogOwner(QWidget* requested = nullptr);
// Makes window open above owner with the focus: the owner becomes its transient parent, and it
// stays on top when the owner does. Call before it is shown.
void KeepAbove(QWidget& window, QWidget* owner);

std::optional<QColor> ChooseColor(const QColor& initial, QWidget* parent);
std::optional<TChosenFont> ChooseFont(const QFont& initial, const QColor& color, QWidget* parent);

}  // namespace kestrine

#pragma once

#include <QDialog>
#include <QStringList>

#include <exception>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace kestrine {

// Shows text in a modal error box of its own (no owner window), with the error icon and the
// desktop's usual error caption.
void ShowErrorBox(const QString& text);
void ShowErrorBox(const std::string& text);

// The broker's small message window: the error display during sign-on, and the "About" box.
class TfrmErrMsg : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmErrMsg(QWidget* parent = nullptr);

    QPlainTextEdit* mmoErrorMessage = nullptr;
    QPushButton* btnOk = nullptr;

    // The lines of the text box; it starts with one empty line.
    QStringList Lines() const { return FLines; }
    void AddLine(const QString& line);

    // Handler of errors that reach the application unhandled while the sign-on window is up:
    // shows the message as ShowErrorBox does.
    static void CarrowinShowException(QObject* sender, const std::exception& error);

    // The "About Carrowin" box: the version line under the empty first line, shown modally
    // after the application is brought to the front.
    static void ShowAbout(const QString& brokerVersion, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FitText();

    QStringList FLines;
};

}  // namespace kestrine

#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrine {

// A prompt of the secure tunnel: two lines of text, one field, OK. OK only closes it; closing
// it by the title bar keeps what was typed as well.
class TTunnelPromptForm : public QDialog {
    Q_OBJECT

  public:
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* btnOK = nullptr;

    // Shows the window modally; the text of its field.
    std::string Ask();

  protected:
    TTunnelPromptForm(const QString& caption, const QString& line1, const QString& line2,
                      QWidget* parent);
};

// "Enter SSH username".
class TSSHUsername : public TTunnelPromptForm {
    Q_OBJECT

  public:
    explicit TSSHUsername(QWidget* parent = nullptr);
};

// "Enter Plink Password": the field shows "*" for every character.
class TfPlinkPassword : public TTunnelPromptForm {
    Q_OBJECT

  public:
    explicit TfPlinkPassword(QWidget* parent = nullptr);
};

}  // namespace kestrine

#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace kestrine {

// "Select Division": the user's divisions, the default one pre-selected.
class TSelDivForm : public QDialog {
    Q_OBJECT

  public:
    // lines: the display texts in the order to list them; defaultLine: the one to select ("" for
    // none).
    TSelDivForm(const std::vector<std::string>& lines, const std::string& defaultLine,
                QWidget* parent = nullptr);

    QLabel* lblMessage = nullptr;
    QListWidget* DivListBox = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;

    // Shows the window modally; the chosen display text, or nothing when cancelled.
    std::optional<std::string> Enter();

    void btnOKClick();
    void btnHelpClick();

  private:
    std::optional<std::string> FChosen;
};

}  // namespace kestrine

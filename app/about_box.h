#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace kestrine {

// The About box: logo, title, the developing organisation, version, date, patch name and the
// legal warning; OK closes it. One instance for the life of the program, hidden between uses.
class TdlgAbout : public QDialog {
    Q_OBJECT

  public:
    explicit TdlgAbout(QWidget* parent = nullptr);

    // The height the warning's lines may take: its label, as far as the frame's inside reaches.
    int WarningRoom() const;

    QLabel* imgLogo = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblOrganisation = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblPatchName = nullptr;
    QFrame* bvlWarn = nullptr;
    QLabel* lblWarn = nullptr;
    QPushButton* btnOK = nullptr;
};

}  // namespace kestrine

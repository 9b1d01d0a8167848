#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "signon/signon_windows.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrine {

// The help context of Connect To.
inline constexpr int kConnectToHelpContext = 4;

// "Connect To": the server list with the chosen entry's port, SSH user name and address; OK,
// Cancel, Help and New. Its controls run the choice's actions. While it is up the
// application's help file is the broker's.
class TrpcConfig : public QDialog, public TrpcConfigWindow {
    Q_OBJECT

  public:
    explicit TrpcConfig(QWidget* parent = nullptr);
    ~TrpcConfig() override;

    QComboBox* cboServer = nullptr;
    QLabel* pnlAddress = nullptr;
    QLabel* pnlPort = nullptr;
    QLabel* pnlSSHUsername = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnNew = nullptr;

    // The application's help file name, given back on close.
    std::string OrigHelp;

    // TrpcConfigWindow
    void AddEntry(const std::string& line) override;
    int EntryCount() const override;
    int SelectedIndex() const override;
    void SelectEntry(int index) override;
    std::string SelectedText() const override;
    std::string PortText() const override;
    void SetPortText(const std::string& text) override;
    std::string SSHUsernameText() const override;
    void SetSSHUsernameText(const std::string& text) override;
    void SetAddressText(const std::string& text) override;
    void EnableOk(bool enabled) override;
    void Close() override;
    void ShowModal(TrpcConfigActions& actions) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Forward(void (TrpcConfigActions::*action)());
    void FormClose();

    TrpcConfigActions* FActions = nullptr;
    bool FClosed = false;
};

// "Add Server": address, port number and SSH user name of a new entry; not validated.
class TfrmAddServer : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmAddServer(QWidget* parent = nullptr);

    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtPortNumber = nullptr;
    QLineEdit* edtSSHusername = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // Shows the window modally: what was entered, nothing when cancelled.
    std::optional<TNewServer> Enter();
};

}  // namespace kestrine

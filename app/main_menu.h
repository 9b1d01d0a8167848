#pragma once

#include <QMainWindow>

#include <functional>
#include <string>

#include "broker/carrowin.h"

class QAction;
class QLabel;
class QPushButton;

namespace kestrine {

class TdlgAbout;
class TfrmDataTool;

// The main menu window: sign-on, the detail display, help and the About box. It owns the one
// broker through which the whole program talks to the server.
class TfrmMainMenu : public QMainWindow, public TOwnerForm {
    Q_OBJECT

  public:
    explicit TfrmMainMenu(QWidget* parent = nullptr);
    ~TfrmMainMenu() override;

    TCarrowin brkrRPC;

    QLabel* imgImage1 = nullptr;
    QPushButton* btnSignOn = nullptr;
    QPushButton* btnDisplayGrid = nullptr;
    QPushButton* btnExitBtn = nullptr;
    QPushButton* btnHelp = nullptr;
    QAction* mnuSignOn = nullptr;
    QAction* mnuDisplayGrid = nullptr;
    QAction* mnuClose = nullptr;
    QAction* mnuContents = nullptr;
    QAction* mnuItemAbout = nullptr;

    // The About box the Help menu shows (not owned; the program makes it, on this window).
    void SetAboutBox(TdlgAbout* about) { FAbout = about; }
    // The detail display the Logistics Detail Display command shows (not owned; the program
    // makes it, on this window).
    void SetDetailDisplay(TfrmDataTool* display) { FDataTool = display; }

    // How the program ends when the server choice is cancelled; the default quits the event
    // loop and ends the process at once.
    void SetTerminate(std::function<void()> terminate) { FTerminate = std::move(terminate); }

    void btnSignOnClick();
    // Disconnects, asks for the server, connects and signs on, creates the context. A failed
    // sign-on raises the broker's error.
    void SignOnOrvane();
    void btnDisplayGridClick();
    void btnExitBtnClick();
    void mnuItemAboutClick();
    void FormCreate() {}
    void CheckHelpFile();
    void btnHelpClick();

    // TOwnerForm
    std::string Caption() const override;
    void SetCaption(const std::string& caption) override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Opens the detail display modally once the notice was accepted.
    void ShowDetailDisplay();
    // What the broker added to the signing-on caption while connecting: its mark of a
    // connection through the secure tunnel, which the signed-on caption keeps.
    std::string CaptionMark() const;
    // Says that the signed-on user may not use this program.
    void ShowContextRefused();
    void FormClose();

    TdlgAbout* FAbout = nullptr;
    TfrmDataTool* FDataTool = nullptr;
    std::function<void()> FTerminate;
    // The server refused the program's context at the last sign-on: the user is signed on but
    // may not use the program, so the detail display stays closed.
    bool FContextRefused = false;
};

// Texts of the main menu's messages.
inline constexpr const char* kNotLoggedOnCaption = "   You are not logged on . . .";
inline constexpr const char* kSignedOnCaptionPrefix = "Kestrine - ";
inline constexpr const char* kAppContext = "KWYHL GUI";
inline constexpr const char* kContextRefusedCaption = "Not Allowed";
inline constexpr const char* kContextRefusedText =
    "You are signed on, but your user may not use Kestrine: the server did not give it the "
    "program's context \"KWYHL GUI\". Ask your system administrator for access.";

}  // namespace kestrine

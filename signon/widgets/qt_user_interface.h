#pragma once

#include <QTimer>

#include "broker/timer.h"
#include "broker/user_interface.h"
#include "signon/signon_windows.h"

namespace kestrine {

// The keep-alive timer on the event loop: ticks every Interval while enabled.
class TQtTimer : public TTimer {
  public:
    TQtTimer();

  protected:
    void Reschedule() override;

  private:
    QTimer FTimer;
};

// The core's way to the user with real windows: the busy cursor, pending events, the
// application brought to the front, message boxes, and the sign-on, notification, division and
// verify-code windows and the tunnel's prompts. Install it with SetUserInterface and
// SetSignonUserInterface once the QApplication exists.
class TQtUserInterface : public TUserInterface, public TSignonUserInterface {
  public:
    bool IsDefaultCursor() override;
    void ShowHourglass() override;
    void RestoreCursor() override;
    void ProcessMessages() override;

    void ForceAppForeground() override;
    TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgDlgType icon,
                            TMsgDlgButtons buttons) override;
    void ShowErrorBox(const std::string& text) override;
    std::unique_ptr<TTimer> CreateTimer() override;

    std::unique_ptr<TSignonWindow> CreateSignonWindow(TCarrowin& broker) override;
    void ShowSignonMessage(TCarrowin& broker) override;
    std::optional<std::string> SelectDivision(const std::vector<std::string>& lines,
                                              const std::string& defaultLine) override;
    std::unique_ptr<TVCEditWindow> CreateVCEditWindow(TCarrowin& broker) override;
    std::string AskSSHUsername(TCarrowin& broker) override;
    std::string AskPlinkPassword(TCarrowin& broker) override;
    std::unique_ptr<TrpcConfigWindow> CreateConnectToWindow() override;
    std::optional<TNewServer> AddServer() override;
};

}  // namespace kestrine

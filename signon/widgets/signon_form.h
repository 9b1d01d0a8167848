#pragma once

#include <memory>

#include "broker/widgets/app_front.h"
#include "signon/signon_windows.h"
#include "signon/widgets/signon_look.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrine {

class TCarrowin;
class TZNVRichEdit;

// "Orvane Sign-on": the server's introductory text above the status line and the two code
// fields. Its OK and Cancel buttons run the sign-on's actions; the sign-on reads Tag afterwards.
class TfrmSignon : public TSignonLookWindow, public TSignonWindow {
    Q_OBJECT

  public:
    // broker: the signing-on broker; none: the window's own (listener port 9300).
    explicit TfrmSignon(TCarrowin* broker = nullptr, QWidget* parent = nullptr);
    ~TfrmSignon() override;

    TCarrowin& Broker() { return *FBroker; }

    QFrame* pnlIntro = nullptr;
    TZNVRichEdit* introText = nullptr;
    QLabel* imgLogo = nullptr;
    QLabel* lblServer = nullptr;
    QLabel* lblVolume = nullptr;
    QLabel* lblUCI = nullptr;
    QLabel* lblPort = nullptr;
    QLineEdit* accessCode = nullptr;
    QLineEdit* verifyCode = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QCheckBox* cbxChangeVerifyCode = nullptr;

    void btnOkClick();
    void btnCancelClick();

    // TSignonWindow
    void SetServerLabel(const std::string& text) override;
    void SetVolumeLabel(const std::string& text) override;
    void SetUCILabel(const std::string& text) override;
    void SetPortLabel(const std::string& text) override;
    std::string AccessCode() const override;
    void SetAccessCode(const std::string& code) override;
    std::string VerifyCode() const override;
    void SetVerifyCode(const std::string& code) override;
    bool ChangeVerifyCode() const override;
    void FocusAccessCode() override;
    void SetEnabled(bool enabled) override;
    void Close() override;
    void ShowModal(TSignonWindowActions& actions) override;

  protected:
    QString AboutBrokerVersion() const override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::unique_ptr<TCarrowin> FOwnBroker;
    TCarrowin* FBroker = nullptr;
    TSignonWindowActions* FActions = nullptr;
    bool FShown = false;
};

// Fills a text area with the reply lines of "YQS INTRO MSG".
void ShowIntroMessage(TCarrowin& broker, TZNVRichEdit& textArea);

// The code fields: letters turned to upper case as typed, every character shown as "*".
void MakeCodeField(QLineEdit& field, bool upperCase);

}  // namespace kestrine

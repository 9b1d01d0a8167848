#pragma once

#include <memory>

#include "signon/widgets/signon_look.h"

class QLabel;
class QPushButton;
class QWidget;

namespace kestrine {

class TCarrowin;
class TZNVRichEdit;

// "System Use Notification": the server's introductory text after a token sign-on, with its
// links live, and a line describing the connection.
class TfrmSignonMsg : public TSignonLookWindow {
    Q_OBJECT

  public:
    // broker: the signing-on broker; none: the window's own (listener port 9200).
    explicit TfrmSignonMsg(TCarrowin* broker = nullptr, QWidget* parent = nullptr);
    ~TfrmSignonMsg() override;

    TZNVRichEdit* mmoMsg = nullptr;
    QWidget* pnlBottom = nullptr;
    QLabel* lblConnection = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // Fills lblConnection; always true.
    bool DescribeConnection();

  protected:
    QString AboutBrokerVersion() const override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void PlaceBottomControls();

    std::unique_ptr<TCarrowin> FOwnBroker;
    TCarrowin* FBroker = nullptr;
    bool FShown = false;
};

}  // namespace kestrine

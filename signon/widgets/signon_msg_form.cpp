/*
 * Shows the server's introductory text in a read-only area above a band with the connection line,
 * the OK button and the menu button. The constructor settles which broker to use, builds the
 * controls and then hands the text area to the inherited look set-up. The text is loaded at the
 * first show, not at construction, while DescribeConnection fills the connection line when called.
 * The band's children have no layout, so a change of the band's size or of the line's text places
 * them again.
 */
#include "signon/widgets/signon_msg_form.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "broker/carrowin.h"
#include "broker/widgets/znv_rich_edit.h"
#include "signon/signon_window_logic.h"
#include "signon/widgets/signon_form.h"

namespace kestrine {

namespace {

constexpr int kBandHeight = 79;

}  // namespace

TfrmSignonMsg::TfrmSignonMsg(TCarrowin* broker, QWidget* parent)
    : TSignonLookWindow(parent, QSize(712, 509)), FBroker(broker) {
    // A broker passed in is only borrowed and must outlive the window; one created here is owned
    // and goes away with it.
    if (FBroker == nullptr) {
        FOwnBroker = std::make_unique<TCarrowin>();
        FOwnBroker->SetListenerPort(9200);
        FBroker = FOwnBroker.get();
    }
    setWindowTitle(QStringLiteral("System Use Notification"));
    setObjectName(QStringLiteral("frmSignonMsg"));

    mmoMsg = new TZNVRichEdit(this);
    mmoMsg->setObjectName(QStringLiteral("mmoMsg"));
    mmoMsg->setReadOnly(true);
    mmoMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPointSize(10);
    mmoMsg->setFont(courier);

    pnlBottom = new QWidget(this);
    pnlBottom->setFixedHeight(kBandHeight);
    lblConnection = new QLabel(pnlBottom);
    lblConnection->setObjectName(QStringLiteral("lblConnection"));
    BitBtn1 = new QPushButton(QStringLiteral("&OK"), pnlBottom);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn1->setMinimumWidth(90);
    BitBtn1->resize(BitBtn1->sizeHint().expandedTo(QSize(90, 0)));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    MenuButton()->setParent(pnlBottom);
    pnlBottom->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(2);
    layout->addWidget(mmoMsg, 1);
    layout->addWidget(pnlBottom);

    SetUpLook(mmoMsg);
    mmoMsg->SetURLDetect(true);
    lblConnection->clear();
    PlaceBottomControls();
}

// Defined here, where TCarrowin is a complete type, because the unique_ptr member must be able to
// delete it.
TfrmSignonMsg::~TfrmSignonMsg() = default;

bool TfrmSignonMsg::DescribeConnection() {
    // Qualified because the member function of the same name hides the free one.
    lblConnection->setText(QString::fromStdString(kestrine::DescribeConnection(*FBroker)));
    lblConnection->adjustSize();
    PlaceBottomControls();
    return true;
}

QString TfrmSignonMsg::AboutBrokerVersion() const {
    return QString::fromStdString(FBroker->BrokerVersion());
}

void TfrmSignonMsg::showEvent(QShowEvent* event) {
    TSignonLookWindow::showEvent(event);
    if (FShown) {
        return;
    }
    // Set before the text is loaded, so a show event that arrives meanwhile, or after hiding, does
    // not load it again.
    FShown = true;
    RunHandler(this, [this] { ShowIntroMessage(*FBroker, *mmoMsg); });
    TakeOverHelp();
    BitBtn1->setFocus();
}

bool TfrmSignonMsg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pnlBottom && event->type() == QEvent::Resize) {
        PlaceBottomControls();
    }
    return TSignonLookWindow::eventFilter(watched, event);
}

// The OK button stays centred in the band; the connection line sits near its lower edge.
void TfrmSignonMsg::PlaceBottomControls() {
    const int width = pnlBottom->width();
    const int height = pnlBottom->height();
    // With a band 704 wide and a button of 90 by 25 this gives x = 307 and y = 21, six pixels
    // above the middle.
    BitBtn1->move((width - BitBtn1->width()) / 2, (height - BitBtn1->height()) / 2 - 6);
    lblConnection->adjustSize();
    lblConnection->move(8, height - lblConnection->height() - 6);
    QToolButton* menu = MenuButton();
    menu->adjustSize();
    menu->move(width - menu->width() - 4, height - menu->height() - 4);
}

}  // namespace kestrine

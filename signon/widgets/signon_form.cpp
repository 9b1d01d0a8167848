/*
 * Builds the sign-on window and lets the sign-on logic drive it through the TSignonWindow methods.
 * The constructor makes the widgets, then SetUpLook places the window and styles the intro text.
 * ShowModal holds the caller's actions in FActions while the dialog runs, and OK, Cancel and
 * Escape are passed on to them. The first show fetches the intro text from the broker and takes
 * over the application's help. Close ends the dialog and turns Tag into its result.
 */
#include "signon/widgets/signon_form.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "broker/carrowin.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "broker/widgets/err_msg.h"
#include "broker/widgets/znv_rich_edit.h"

namespace kestrine {

namespace {

constexpr int kBandHeight = 144;

// The picture at the left of the bottom band.
QPixmap Logo() {
    QPixmap logo(118, 104);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 104);
    sky.setColorAt(0, QColor(28, 74, 130));
    sky.setColorAt(1, QColor(10, 36, 72));
    p.setBrush(sky);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 116, 102), 10, 10);
    QPainterPath hills;
    hills.moveTo(1, 78);
    hills.cubicTo(30, 56, 60, 90, 117, 62);
    hills.lineTo(117, 92);
    hills.cubicTo(117, 100, 110, 103, 100, 103);
    hills.lineTo(12, 103);
    hills.cubicTo(6, 103, 1, 98, 1, 92);
    hills.closeSubpath();
    p.setBrush(QColor(74, 140, 92));
    p.drawPath(hills);
    p.setBrush(QColor(238, 196, 84));
    p.drawEllipse(QPointF(90, 22), 11, 11);
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setBold(true);
    name.setPixelSize(19);
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 36, 118, 26), Qt::AlignCenter, QStringLiteral("ORVANE"));
    return logo;
}

QLabel* BoldValue(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setMinimumWidth(60);
    return label;
}

}  // namespace

// Replaces the whole text once the reply is in; if Call throws, the text area keeps what it had.
void ShowIntroMessage(TCarrowin& broker, TZNVRichEdit& textArea) {
    broker.SetRemoteProcedure("YQS INTRO MSG");
    broker.Call();
    QStringList lines;
    for (const std::string& line : broker.Results()) {
        lines.append(QString::fromStdString(line));
    }
    textArea.SetLines(lines);
}

void MakeCodeField(QLineEdit& field, bool upperCase) {
    field.setEchoMode(QLineEdit::Password);
    // "*" for every character, whatever the style would draw.
    field.setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // The hints ask on-screen keyboards and input methods not to show, predict or keep the code.
    // ImhUppercaseOnly is just a request to them, so the handler below still converts what
    // arrives.
    field.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData |
                              (upperCase ? Qt::ImhUppercaseOnly : Qt::ImhNone));
    if (upperCase) {
        // textEdited comes from user edits and not from setText, so the handler doesn't trigger
        // itself. It also means that SetAccessCode and SetVerifyCode put their text in as given,
        // without turning it to upper case.
        QObject::connect(&field, &QLineEdit::textEdited, &field, [&field](const QString& text) {
            QString upper = text.toUpper();
            if (upper != text) {
                // setText moves the cursor to the end and clears the modified flag, so both are
                // put back. Typing b between A and C gives "AbC" with the cursor at 2; after the
                // change it is "ABC", still at 2.
                int at = field.cursorPosition();
                field.setText(upper);
                field.setCursorPosition(at);
                field.setModified(true);
            }
        });
    }
}

TfrmSignon::TfrmSignon(TCarrowin* broker, QWidget* parent)
    : TSignonLookWindow(parent, QSize(771, 546)), FBroker(broker) {
    // A broker passed in stays the caller's and must outlive this window; FOwnBroker deletes just
    // the one made here. FBroker is set in both cases, which is why the other methods use it
    // without a test.
    if (FBroker == nullptr) {
        FOwnBroker = std::make_unique<TCarrowin>();
        FOwnBroker->SetListenerPort(9300);
        FBroker = FOwnBroker.get();
    }
    setWindowTitle(QStringLiteral("Orvane Sign-on"));
    setObjectName(QStringLiteral("frmSignon"));

    pnlIntro = new QFrame(this);
    pnlIntro->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    introText = new TZNVRichEdit(pnlIntro);
    introText->setObjectName(QStringLiteral("introText"));
    introText->setReadOnly(true);
    introText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Reachable with the mouse for selecting and copying, but skipped by Tab, so the keyboard
    // stays with the code fields and buttons.
    introText->setFocusPolicy(Qt::ClickFocus);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPointSize(10);
    introText->setFont(courier);
    auto* introLayout = new QVBoxLayout(pnlIntro);
    introLayout->setContentsMargins(2, 2, 2, 2);
    introLayout->addWidget(introText);

    auto* band = new QWidget(this);
    band->setFixedHeight(kBandHeight);

    imgLogo = new QLabel(band);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(Logo());

    lblServer = BoldValue(band, "lblServer");
    lblVolume = BoldValue(band, "lblVolume");
    lblUCI = BoldValue(band, "lblUCI");
    lblPort = BoldValue(band, "lblPort");

    accessCode = new QLineEdit(band);
    accessCode->setObjectName(QStringLiteral("accessCode"));
    MakeCodeField(*accessCode, true);
    verifyCode = new QLineEdit(band);
    verifyCode->setObjectName(QStringLiteral("verifyCode"));
    MakeCodeField(*verifyCode, true);
    accessCode->setFixedWidth(170);
    verifyCode->setFixedWidth(170);

    btnOk = new QPushButton(QStringLiteral("&OK"), band);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), band);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Without this, Cancel would become the default button on taking the focus. Enter therefore
    // still means OK there, and Space presses Cancel.
    btnCancel->setAutoDefault(false);
    cbxChangeVerifyCode = new QCheckBox(QStringLiteral("Change Verify Code"), band);
    cbxChangeVerifyCode->setObjectName(QStringLiteral("cbxChangeVerifyCode"));
    connect(btnOk, &QPushButton::clicked, this, &TfrmSignon::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSignon::btnCancelClick);

    auto* codes = new QGridLayout;
    codes->setHorizontalSpacing(8);
    codes->setVerticalSpacing(6);
    auto* accessLabel = new QLabel(QStringLiteral("Access Code:"), band);
    accessLabel->setBuddy(accessCode);
    auto* verifyLabel = new QLabel(QStringLiteral("Verify Code:"), band);
    verifyLabel->setBuddy(verifyCode);
    codes->addWidget(accessLabel, 0, 0, Qt::AlignRight);
    codes->addWidget(accessCode, 0, 1);
    codes->addWidget(btnOk, 0, 2);
    codes->addWidget(verifyLabel, 1, 0, Qt::AlignRight);
    codes->addWidget(verifyCode, 1, 1);
    codes->addWidget(btnCancel, 1, 2);
    codes->addWidget(cbxChangeVerifyCode, 2, 1, 1, 2);

    auto* upper = new QHBoxLayout;
    upper->addWidget(imgLogo, 0, Qt::AlignLeft | Qt::AlignVCenter);
    upper->addStretch(1);
    upper->addLayout(codes);

    auto* status = new QHBoxLayout;
    status->setSpacing(4);
    const std::pair<const char*, QLabel*> fields[] = {
        {"Server:", lblServer}, {"Volume:", lblVolume}, {"UCI:", lblUCI}, {"Port:", lblPort}};
    for (const auto& [caption, value] : fields) {
        status->addWidget(new QLabel(QString::fromLatin1(caption), band));
        status->addWidget(value);
        status->addSpacing(16);
    }
    status->addStretch(1);
    status->addWidget(MenuButton());

    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(8, 6, 8, 4);
    bandLayout->setSpacing(2);
    bandLayout->addLayout(upper, 1);
    bandLayout->addLayout(status);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(2);
    layout->addWidget(pnlIntro, 1);
    layout->addWidget(band);

    setTabOrder(accessCode, verifyCode);
    setTabOrder(verifyCode, btnOk);
    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, cbxChangeVerifyCode);

    // Comes after the intro text has its font, because SetUpLook records that font, Courier New at
    // 10 points unless enlarged, as the designed default before it applies the user's settings.
    SetUpLook(introText);
    accessCode->setFocus();
}

TfrmSignon::~TfrmSignon() = default;

QString TfrmSignon::AboutBrokerVersion() const {
    return QString::fromStdString(FBroker->BrokerVersion());
}

// Show events can come more than once, so FShown limits the loading to the first. It is set before
// the broker call, so a show event arriving during that call doesn't start a second one; a failed
// call is not repeated either.
void TfrmSignon::showEvent(QShowEvent* event) {
    TSignonLookWindow::showEvent(event);
    if (FShown) {
        return;
    }
    FShown = true;
    RunHandler(this, [this] { ShowIntroMessage(*FBroker, *introText); });
    TakeOverHelp();
    accessCode->setFocus();
}

void TfrmSignon::keyPressEvent(QKeyEvent* event) {
    // Escape is the Cancel button, not a plain close.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The base class would reject the dialog at once, past the sign-on's own cancel action.
        // Escape with a modifier still goes to the base class.
        btnCancel->click();
        return;
    }
    TSignonLookWindow::keyPressEvent(event);
}

// FActions is set while ShowModal runs. Without it OK does nothing, whereas Cancel still closes
// the window.
void TfrmSignon::btnOkClick() {
    if (FActions != nullptr) {
        RunHandler(this, [this] { FActions->btnOkClick(); });
    }
}

void TfrmSignon::btnCancelClick() {
    if (FActions != nullptr) {
        RunHandler(this, [this] { FActions->btnCancelClick(); });
    } else {
        Close();
    }
}

void TfrmSignon::SetServerLabel(const std::string& text) {
    lblServer->setText(QString::fromStdString(text));
}
void TfrmSignon::SetVolumeLabel(const std::string& text) {
    lblVolume->setText(QString::fromStdString(text));
}
void TfrmSignon::SetUCILabel(const std::string& text) {
    lblUCI->setText(QString::fromStdString(text));
}
void TfrmSignon::SetPortLabel(const std::string& text) {
    lblPort->setText(QString::fromStdString(text));
}
std::string TfrmSignon::AccessCode() const {
    return accessCode->text().toStdString();
}
void TfrmSignon::SetAccessCode(const std::string& code) {
    accessCode->setText(QString::fromStdString(code));
}
std::string TfrmSignon::VerifyCode() const {
    return verifyCode->text().toStdString();
}
void TfrmSignon::SetVerifyCode(const std::string& code) {
    verifyCode->setText(QString::fromStdString(code));
}
bool TfrmSignon::ChangeVerifyCode() const {
    return cbxChangeVerifyCode->isChecked();
}
void TfrmSignon::FocusAccessCode() {
    accessCode->setFocus();
}
// Covers the whole window with its child widgets, so no code can be typed and neither button
// pressed while it is off.
void TfrmSignon::SetEnabled(bool enabled) {
    setEnabled(enabled);
}

// Tag must be set before this call: 1 gives Accepted, any other value Rejected. A hidden window is
// left alone, so a second Close doesn't run done() and save the place again.
void TfrmSignon::Close() {
    if (isVisible()) {
        done(Tag() == 1 ? QDialog::Accepted : QDialog::Rejected);
    }
}

// Blocks until the window closes, and the actions object has to live that long because FActions
// just points at it.
void TfrmSignon::ShowModal(TSignonWindowActions& actions) {
    // While the window is up, errors that reach the application show in the error box; the
    // handler before it comes back afterwards, also when there was none.
    struct TScope {
        TfrmSignon& Window;
        TApplicationErrorHandler Previous;
        ~TScope() {
            SetApplicationErrorHandler(std::move(Previous));
            Window.FActions = nullptr;
        }
    } scope{*this, SetApplicationErrorHandler(&TfrmErrMsg::CarrowinShowException)};
    // Set once scope exists, whose destructor clears the pointer on each way out, exceptions
    // included; a later click then can't reach actions whose owner has gone.
    FActions = &actions;
    BringApplicationToFront();
    ExecModal(*this);
}

}  // namespace kestrine

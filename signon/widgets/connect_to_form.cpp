/*
 * Builds two Qt dialogs, one for choosing a server from a list and one for typing in a new server.
 * The first makes no decisions: ShowModal lends it an actions object, its buttons, list and Escape
 * key are forwarded there, and that object works the window through the small text and selection
 * methods until it calls Close. Closing empties the list and puts back the application's help
 * file, so results must be read while the window is still shown. The second dialog needs no
 * actions object and hands its fields back from Enter.
 */
#include "signon/widgets/connect_to_form.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "signon/widgets/signon_look.h"

namespace kestrine {

namespace {

// A sunken panel showing one value.
QLabel* ValuePanel(QWidget* parent, const QString& name) {
    auto* panel = new QLabel(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setMinimumWidth(150);
    // Lets the user mark and copy the value although the panel cannot be edited.
    panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return panel;
}

// Adding the widget to the box's layout makes the box its parent, whatever parent it was created
// with.
QGroupBox* Captioned(QWidget* parent, const QString& caption, QWidget* inside) {
    auto* box = new QGroupBox(caption, parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->addWidget(inside);
    return box;
}

// Fixed size, no title-bar buttons of its own besides what the flags say.
void FixSize(QDialog& dialog) {
    // The dialog must already have its layout, so this is called last when building. The window
    // then follows the layout's size hint and cannot be resized by the user.
    dialog.layout()->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace

TrpcConfig::TrpcConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("rpcConfig"));
    setWindowTitle(QStringLiteral("Connect To"));
    // No title-bar buttons, not resizable, above everything.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setProperty("helpContext", kConnectToHelpContext);

    cboServer = new QComboBox(this);
    cboServer->setObjectName(QStringLiteral("cboServer"));
    cboServer->setToolTip(QStringLiteral("Choose a Server Name"));
    cboServer->setMaxVisibleItems(6);
    cboServer->setMinimumWidth(240);
    pnlAddress = ValuePanel(this, QStringLiteral("pnlAddress"));
    pnlPort = ValuePanel(this, QStringLiteral("pnlPort"));
    pnlSSHUsername = ValuePanel(this, QStringLiteral("pnlSSHUsername"));

    btnOk = new QPushButton(QStringLiteral("&OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnNew = new QPushButton(QStringLiteral("&New"), this);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // whichever of these has the focus. With this off, OK remains the default button.
    for (QPushButton* b : {btnCancel, btnHelp, btnNew}) {
        b->setAutoDefault(false);
    }

    // A click in the list (choosing an entry) and a double click in its drop-down both select.
    connect(cboServer, qOverload<int>(&QComboBox::activated), this,
            [this] { Forward(&TrpcConfigActions::cboServerClick); });
    // Double clicks are reported by the drop-down's view, not by the combo box, hence the separate
    // connection.
    connect(cboServer->view(), &QAbstractItemView::doubleClicked, this,
            [this] { Forward(&TrpcConfigActions::cboServerClick); });
    connect(btnOk, &QPushButton::clicked, this,
            [this] { Forward(&TrpcConfigActions::btnOkClick); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { Forward(&TrpcConfigActions::butCancelClick); });
    connect(btnNew, &QPushButton::clicked, this,
            [this] { Forward(&TrpcConfigActions::btnNewClick); });
    // Help bypasses Forward, so it works even when no actions object is set.
    connect(btnHelp, &QPushButton::clicked, this,
            [] { ApplicationHelpContext(kConnectToHelpContext); });

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnOk, btnCancel, btnHelp, btnNew}) {
        buttons->addWidget(b);
    }
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(cboServer);
    left->addWidget(Captioned(this, QStringLiteral("Address:"), pnlAddress));
    auto* details = new QHBoxLayout;
    details->addWidget(Captioned(this, QStringLiteral("Port:"), pnlPort));
    details->addWidget(Captioned(this, QStringLiteral("SSHUsername:"), pnlSSHUsername));
    left->addLayout(details);
    left->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    FixSize(*this);

    // The old name has to be saved before the new one is set. The exchange lasts from construction
    // until FormClose, not just while the window is shown.
    OrigHelp = ApplicationHelpFile().toStdString();
    SetApplicationHelpFile(BrokerHelpFile());
}

// Covers a dialog that was built but never shown, whose help file would otherwise stay in place.
// The child widgets still exist here, because Qt deletes them later, in the base class destructor.
TrpcConfig::~TrpcConfig() {
    FormClose();
}

// Events outside ShowModal find no actions object and are dropped.
void TrpcConfig::Forward(void (TrpcConfigActions::*action)()) {
    if (FActions != nullptr) {
        RunHandler(this, [this, action] { (FActions->*action)(); });
    }
}

// Runs at the end of ShowModal and again from the destructor. The flag makes the second call do
// nothing; otherwise it would overwrite a help file set by other code in between.
void TrpcConfig::FormClose() {
    if (FClosed) {
        return;
    }
    FClosed = true;
    cboServer->clear();
    pnlPort->clear();
    pnlSSHUsername->clear();
    SetApplicationHelpFile(QString::fromStdString(OrigHelp));
}

void TrpcConfig::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ApplicationHelpContext(kConnectToHelpContext);
        return;
    }
    // No title-bar buttons: Escape cancels as the Cancel button does.
    if (event->key() == Qt::Key_Escape) {
        // Returning before QDialog sees the key keeps its own reject() from closing the window, so
        // the handler decides whether it closes.
        Forward(&TrpcConfigActions::butCancelClick);
        return;
    }
    // Enter is among the keys passed on; QDialog turns it into a click on the default button.
    QDialog::keyPressEvent(event);
}

// Entries keep the order in which they are added, so the first has index 0. Qt also makes the
// first entry added to an empty list the current one.
void TrpcConfig::AddEntry(const std::string& line) {
    cboServer->addItem(QString::fromStdString(line));
}

int TrpcConfig::EntryCount() const {
    return cboServer->count();
}

// Gives -1 when nothing is selected, as with an empty list.
int TrpcConfig::SelectedIndex() const {
    return cboServer->currentIndex();
}

// Qt emits activated only for a choice made by the user, so cboServerClick does not run from here.
// A caller that wants the panels to match the entry must set them itself. An index of -1 clears
// the selection.
void TrpcConfig::SelectEntry(int index) {
    cboServer->setCurrentIndex(index);
}

std::string TrpcConfig::SelectedText() const {
    return cboServer->currentText().toStdString();
}

std::string TrpcConfig::PortText() const {
    return pnlPort->text().toStdString();
}

void TrpcConfig::SetPortText(const std::string& text) {
    pnlPort->setText(QString::fromStdString(text));
}

std::string TrpcConfig::SSHUsernameText() const {
    return pnlSSHUsername->text().toStdString();
}

void TrpcConfig::SetSSHUsernameText(const std::string& text) {
    pnlSSHUsername->setText(QString::fromStdString(text));
}

void TrpcConfig::SetAddressText(const std::string& text) {
    pnlAddress->setText(QString::fromStdString(text));
}

// While OK is disabled, Enter does nothing either, because it goes to the default button.
void TrpcConfig::EnableOk(bool enabled) {
    btnOk->setEnabled(enabled);
}

// Ends the modal loop with the same result for every action. ShowModal ignores that result, so the
// actions object has to remember whether OK or Cancel was chosen.
void TrpcConfig::Close() {
    accept();
}

// The actions object is borrowed for this call only and must outlive it. On return the list, port
// and user name are already cleared, so SelectedText() gives "".
void TrpcConfig::ShowModal(TrpcConfigActions& actions) {
    FActions = &actions;
    BringApplicationToFront();
    ExecModal(*this);
    FActions = nullptr;
    FormClose();
}

TfrmAddServer::TfrmAddServer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAddServer"));
    setWindowTitle(QStringLiteral("Add Server"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // A parent such as the server choice window stays above other windows; without the same flag
    // this dialog could open hidden behind it.
    if (parent != nullptr && parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }

    edtAddress = new QLineEdit(this);
    edtAddress->setObjectName(QStringLiteral("edtAddress"));
    edtAddress->setToolTip(
        QStringLiteral("Enter Server Address, either as Server Name or IP Address"));
    edtPortNumber = new QLineEdit(this);
    edtPortNumber->setObjectName(QStringLiteral("edtPortNumber"));
    edtPortNumber->setToolTip(QStringLiteral("Enter the Port Number to use for this server"));
    edtSSHusername = new QLineEdit(this);
    edtSSHusername->setObjectName(QStringLiteral("edtSSHusername"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    // The buttons end the dialog directly and the typed text is not checked here, so an empty
    // address or a port that is not a number can be accepted.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Address:"), this), 0, 0);
    // Spans two columns because the third is needed only by the note beside the user name.
    grid->addWidget(edtAddress, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Port Number:"), this), 1, 0);
    grid->addWidget(edtPortNumber, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("SSH Username:"), this), 2, 0);
    grid->addWidget(edtSSHusername, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("(xxxorvane)"), this), 2, 2);
    edtAddress->setMinimumWidth(220);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    FixSize(*this);
}

// Cancel, Escape and the title bar's close button all give no value. After OK the three texts come
// back exactly as typed, neither trimmed nor converted, and may be empty. The fields are not
// cleared, so a second call on the same dialog starts with the earlier input.
std::optional<TNewServer> TfrmAddServer::Enter() {
    if (ExecModal(*this) != QDialog::Accepted) {
        return std::nullopt;
    }
    return TNewServer{edtAddress->text().toStdString(), edtPortNumber->text().toStdString(),
                      edtSSHusername->text().toStdString()};
}

}  // namespace kestrine

/*
 * Builds the main window and steers the program from it. Each visible command exists as a button,
 * a menu entry or both, and Forward ties them to handlers on the window. Signing on drops the old
 * connection, asks for a server, connects brkrRPC and requests the program's context; the outcome
 * is kept in the broker's connected state and in FContextRefused. Opening the detail display reads
 * both, then asks for the confidentiality notice. The window title doubles as shared state,
 * because the broker writes its mark there while connecting and SignOnOrvane reads it back.
 */
#include "app/main_menu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>

#include "app/about_box.h"
#include "app/detail_display.h"
#include "app/help_manager.h"
#include "app/pictures.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "signon/server_list.h"

namespace kestrine {

namespace {

const QString kConfirmSignOn =
    QStringLiteral("You are About to Log Off and Log On Again, Do you want to Continue?");
const QString kConfidentiality = QStringLiteral(
    "The displayed information may contain vendor, patient, or employee "
    "individually-identifiable information requiring appropriate measures be taken to secure "
    "the information and ensure confidentiality. I understand the need to protect this "
    "information.");

QFont Georgia12() {
    QFont font(QStringLiteral("Georgia"));
    font.setPointSize(12);
    return font;
}

QPushButton* ButtonAt(QWidget* parent, const QString& name, const QString& text,
                      const QString& hint, const QRect& geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setFont(Georgia12());
    button->setGeometry(geometry);
    return button;
}

// A font wider than the one the window was laid out with would cut the caption: such a button
// grows to its caption, centred where it was laid out.
void FitCaption(QPushButton* button) {
    // A button laid out at x 352 with width 75 has its centre at 389; a caption that needs 101
    // moves the left edge to 389 - 50 = 339. Buttons that are wide enough keep their place, and
    // none ever shrinks.
    const int wanted = button->sizeHint().width();
    if (wanted > button->width()) {
        const QRect laid = button->geometry();
        button->setGeometry(laid.center().x() - wanted / 2, laid.y(), wanted, laid.height());
    }
}

// Connects a control's signal to a handler whose errors go to the error report.
template <typename Sender, typename Signal>
void Forward(Sender* sender, Signal signal, TfrmMainMenu* menu, void (TfrmMainMenu::*handler)()) {
    // The menu is the connection's context object, so the connection ends with it and the captured
    // pointer is not used afterwards. The lambda takes no arguments, which drops the checked flag
    // that clicked and triggered carry.
    QObject::connect(sender, signal, menu, [menu, handler] {
        RunHandler(menu, [menu, handler] { (menu->*handler)(); });
    });
}

}  // namespace

TfrmMainMenu::TfrmMainMenu(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMainMenu"));
    setWindowTitle(QStringLiteral("Kestrine"));
    setWindowIcon(ApplicationIcon());
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(12);
    setFont(font);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("pnlClient"));
    // A plain child widget does not paint its palette's Window colour unless this is on; the white
    // set below would not show.
    client->setAutoFillBackground(true);
    QPalette white = client->palette();
    white.setColor(QPalette::Window, Qt::white);
    client->setPalette(white);
    setCentralWidget(client);

    imgImage1 = new QLabel(client);
    imgImage1->setObjectName(QStringLiteral("imgImage1"));
    imgImage1->setGeometry(336, 176, 97, 97);
    imgImage1->setPixmap(MainPicture());

    btnSignOn = ButtonAt(client, QStringLiteral("btnSignOn"), QStringLiteral("ORVANE &Sign-On"),
                         QStringLiteral("Press to Sign On To Orvane"), QRect(312, 80, 145, 25));
    btnDisplayGrid = ButtonAt(
        client, QStringLiteral("btnDisplayGrid"), QStringLiteral("&Logistics Detail Display"),
        QStringLiteral("Press to open Logistics Detail Display screen"), QRect(288, 344, 209, 41));
    btnDisplayGrid->setIcon(QIcon(DisplayGridGlyph()));
    btnDisplayGrid->setIconSize(QSize(24, 24));
    QPalette navy = btnDisplayGrid->palette();
    navy.setColor(QPalette::ButtonText, QColor(0, 0, 0x80));
    btnDisplayGrid->setPalette(navy);
    btnExitBtn = ButtonAt(client, QStringLiteral("btnExitBtn"), QStringLiteral("E&xit"),
                          QStringLiteral("Press to Exit"), QRect(352, 400, 75, 25));
    btnExitBtn->hide();
    btnHelp = ButtonAt(client, QStringLiteral("btnHelp"), QStringLiteral("&Help"), QString(),
                       QRect(592, 40, 75, 25));
    btnHelp->setFont(font);
    btnHelp->hide();
    // Must follow the last font change, since the wanted width depends on the font: btnHelp was
    // given the window's own font just above.
    for (QPushButton* button : {btnSignOn, btnDisplayGrid, btnExitBtn, btnHelp}) {
        FitCaption(button);
    }

    QMenuBar* mnuMainMenu1 = menuBar();
    mnuMainMenu1->setObjectName(QStringLiteral("mnuMainMenu1"));
    QMenu* file = mnuMainMenu1->addMenu(QStringLiteral("&File"));
    mnuSignOn = file->addAction(QStringLiteral("ORVANE &Sign-On"));
    mnuSignOn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuDisplayGrid = file->addAction(QStringLiteral("&Logistics Detail Display"));
    mnuDisplayGrid->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    file->addSeparator();
    mnuClose = file->addAction(QStringLiteral("Close"));
    mnuClose->setStatusTip(QStringLiteral("Exit"));
    mnuClose->setToolTip(QStringLiteral("Exit"));
    QMenu* help = mnuMainMenu1->addMenu(QStringLiteral("&Help"));
    mnuContents = help->addAction(QStringLiteral("Contents and Help"));
    mnuContents->setShortcut(QKeySequence(Qt::Key_F1));
    mnuItemAbout = help->addAction(QStringLiteral("&About"));
    mnuItemAbout->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));

    // A button and its menu entry share one handler, so both go through the same checks. The
    // hidden Exit and Help buttons are wired too; their commands stay reachable through Close and
    // Contents and Help.
    Forward(btnSignOn, &QPushButton::clicked, this, &TfrmMainMenu::btnSignOnClick);
    Forward(mnuSignOn, &QAction::triggered, this, &TfrmMainMenu::btnSignOnClick);
    Forward(btnDisplayGrid, &QPushButton::clicked, this, &TfrmMainMenu::btnDisplayGridClick);
    Forward(mnuDisplayGrid, &QAction::triggered, this, &TfrmMainMenu::btnDisplayGridClick);
    Forward(btnExitBtn, &QPushButton::clicked, this, &TfrmMainMenu::btnExitBtnClick);
    Forward(mnuClose, &QAction::triggered, this, &TfrmMainMenu::btnExitBtnClick);
    Forward(btnHelp, &QPushButton::clicked, this, &TfrmMainMenu::btnHelpClick);
    Forward(mnuContents, &QAction::triggered, this, &TfrmMainMenu::btnHelpClick);
    Forward(mnuItemAbout, &QAction::triggered, this, &TfrmMainMenu::mnuItemAboutClick);

    // The broker as laid out; the sign-on sets Server and ListenerPort before connecting.
    brkrRPC.SetName("brkrRPC");
    // Gives the broker access to this window's title through TOwnerForm. The destructor takes the
    // pointer back.
    brkrRPC.SetOwnerForm(this);
    brkrRPC.SetClearParameters(true);
    brkrRPC.SetClearResults(true);
    brkrRPC.SetListenerPort(9200);
    brkrRPC.SetRpcVersion("0");
    brkrRPC.SetServer("BROKERSERVER");
    brkrRPC.SetTrevanLogIn(true);
    brkrRPC.LogIn().SetMode(lmAVCodes);
    brkrRPC.LogIn().SetPromptDivision(false);
    brkrRPC.SetUseSecureConnection(secureNone);
    brkrRPC.SetSSHHide(false);

    // The menu bar takes its height from the window, so it is added to leave the central widget
    // the 713 x 497 it was laid out for.
    resize(713, 497 + mnuMainMenu1->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Moves the window by the distance between the two centres. With a screen centre of (959,
        // 539), a frame centre of (356, 260) and a position of (0, 0) it goes to (603, 279).
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    }

    // Leaving the event loop takes effect only once control returns to it, so std::exit ends the
    // process on the spot. This default therefore never returns, while one given to SetTerminate
    // may.
    FTerminate = [] {
        QCoreApplication::exit(0);
        std::exit(0);
    };
    FormCreate();
}

TfrmMainMenu::~TfrmMainMenu() {
    // The windows made on this one (the detail display among them) reach the server through
    // brkrRPC: they go before it, not after it with the other children.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The list holds direct children only, so deleting a window does not free another entry
        // through its parent. Plain child widgets are left to the base class.
        if (child->isWindow()) {
            delete child;
        }
    }
    // brkrRPC is destroyed only after this body ends, when the window is already partly gone; it
    // must not reach for the title by then.
    brkrRPC.SetOwnerForm(nullptr);
}

std::string TfrmMainMenu::Caption() const {
    return windowTitle().toStdString();
}

void TfrmMainMenu::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

// Asks only when a connection would be lost. Any answer but OK, closing the box included, keeps
// the present sign-on.
void TfrmMainMenu::btnSignOnClick() {
    if (brkrRPC.Connected()) {
        const QMessageBox::StandardButton answer =
            ShowMessage(this, kConfirmSignOn, QStringLiteral("Currently Logged On"),
                        QMessageBox::NoIcon, QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) {
            return;
        }
    }
    SignOnOrvane();
}

void TfrmMainMenu::SignOnOrvane() {
    // The old connection goes before the server is chosen, so a cancelled choice leaves the user
    // signed off. The title must be exactly kNotLoggedOnCaption before connecting, because
    // CaptionMark looks for text added after it.
    brkrRPC.SetConnected(false);
    SetCaption(kNotLoggedOnCaption);
    brkrRPC.SetServer("");
    brkrRPC.SetListenerPort(0);

    std::string server;
    std::string port;
    if (GetServerInfo(server, port) == kServerCancelled) {
        ShowMessage(this,
                    QStringLiteral("Connection to Broker Server: ") +
                        QString::fromStdString(server) +
                        QStringLiteral("\r\nCanceled.  Exiting Application"),
                    QApplication::applicationDisplayName(), QMessageBox::NoIcon, QMessageBox::Ok);
        FTerminate();
        // Needed when the function given to SetTerminate returns: without it the sign-on would go
        // on with a cancelled choice.
        return;
    }
    brkrRPC.SetServer(server);
    brkrRPC.SetListenerPort(StrToInt(port));
    brkrRPC.SetRPCTimeLimit(120);
    // An error raised here skips the rest, so the title keeps saying that nobody is logged on and
    // no context is requested.
    brkrRPC.SetConnected(true);
    // CaptionMark runs before SetCaption replaces the title it reads; set the title first and the
    // mark is lost.
    SetCaption(kSignedOnCaptionPrefix + brkrRPC.Server() + CaptionMark());
    // A refusal does not disconnect. The flag is set anew here at each sign-on that gets this far,
    // so a later user who is allowed clears it.
    FContextRefused = !brkrRPC.CreateContext(kAppContext);
    if (FContextRefused) {
        ShowContextRefused();
    }
}

std::string TfrmMainMenu::CaptionMark() const {
    const std::string caption = Caption();
    const std::string signingOn = kNotLoggedOnCaption;
    // Tests for the prefix and returns what follows it. If the broker appended " X" while
    // connecting, the result is " X" and the new title ends in the server name and " X"; an
    // unchanged or different title gives an empty string.
    return caption.rfind(signingOn, 0) == 0 ? caption.substr(signingOn.size()) : std::string();
}

void TfrmMainMenu::ShowContextRefused() {
    ShowMessage(this, QString::fromLatin1(kContextRefusedText),
                QString::fromLatin1(kContextRefusedCaption), QMessageBox::Warning, QMessageBox::Ok);
}

void TfrmMainMenu::btnDisplayGridClick() {
    // Connection comes first because FContextRefused tells only of the last sign-on that reached
    // the context request, and may be out of date while disconnected.
    if (!brkrRPC.Connected()) {
        ShowMessage(this, QStringLiteral("Please Sign On first"), QStringLiteral("Not Logged On"),
                    QMessageBox::NoIcon, QMessageBox::Ok);
        return;
    }
    if (FContextRefused) {
        ShowContextRefused();
        return;
    }
    // Asked anew each time the display is opened; an earlier acceptance is not remembered.
    const QMessageBox::StandardButton answer =
        ShowMessage(this, kConfidentiality,
                    QStringLiteral("Users must ensure the confidentiality of this information"),
                    QMessageBox::NoIcon, QMessageBox::Ok | QMessageBox::Cancel);
    if (answer == QMessageBox::Ok) {
        ShowDetailDisplay();
    }
}

void TfrmMainMenu::ShowDetailDisplay() {
    // The window can be on screen before the program hands over the detail display; until then the
    // command does nothing.
    if (FDataTool != nullptr) {
        ExecModal(*FDataTool);
    }
}

void TfrmMainMenu::btnExitBtnClick() {
    // Goes through closeEvent, as the window's own close button does, so the help window is told
    // to quit either way.
    close();
}

void TfrmMainMenu::mnuItemAboutClick() {
    if (FAbout != nullptr) {
        ExecModal(*FAbout);
    }
}

void TfrmMainMenu::CheckHelpFile() {
    VerifyHelpFile(ApplicationHelpFile(), false);
}

void TfrmMainMenu::btnHelpClick() {
    // The file is named first because CheckHelpFile reads the application's help file, and so does
    // the receiver of the contents command.
    SetApplicationHelpFile(QString::fromLatin1(kHelpFileName));
    CheckHelpFile();
    ApplicationHelpCommand(kHelpContents);
}

void TfrmMainMenu::FormClose() {
    ApplicationHelpCommand(kHelpQuit);
}

void TfrmMainMenu::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

}  // namespace kestrine

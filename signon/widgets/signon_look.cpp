#include "signon/widgets/signon_look.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QToolButton>

#include "broker/carrowin.h"
#include "broker/errors.h"
#include "broker/pieces.h"
#include "broker/process_state.h"
#include "broker/registry.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/err_msg.h"
#include "broker/widgets/znv_rich_edit.h"
#include "platform/plain_text.h"
#include "signon/widgets/signon_configuration.h"

namespace kestrine {

namespace {

std::optional<TScreenMetrics>& MetricsOverride() {
    static TProcessWide<std::optional<TScreenMetrics>> metrics;
    return *metrics;
}

// The user's appearance scheme: a scheme named for large fonts asks for them whatever the screen.
bool LargeFontScheme() {
    std::string scheme =
        ReadRegistryString(RegistryRoot::CurrentUser, "Control Panel\\Appearance", "Current");
    return UpperCase(scheme).find("LARGE") != std::string::npos;
}

QPoint CentredPlace(const QWidget& window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return window.pos();
    }
    // Centres in the area free of task bars. An area of 1920 by 1040 at the origin has its centre
    // at (959, 519), so a window of 771 by 546 goes to (574, 246).
    QRect area = screen->availableGeometry();
    return area.center() - QPoint(window.width() / 2, window.height() / 2);
}

}  // namespace

TScreenMetrics ScreenMetrics() {
    if (MetricsOverride()) {
        return *MetricsOverride();
    }
    TScreenMetrics metrics;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        metrics.Width = screen->geometry().width();
        // Plain 96 dpi with a little rounding stays below 96.5 and isn't taken for large fonts.
        // With no screen the struct keeps its initial values.
        metrics.LargeFonts =
            screen->devicePixelRatio() > 1.0 || screen->logicalDotsPerInch() > 96.5;
    }
    return metrics;
}

void SetScreenMetricsOverride(std::optional<TScreenMetrics> metrics) {
    MetricsOverride() = metrics;
}

// Picks a point size by screen width in pixels, with exclusive upper limits: 800 gives 11, 1024
// gives 15 and 1900 already gives 28.
int LargeFontSize(int screenWidth) {
    if (screenWidth < 700)
        return 9;
    if (screenWidth < 750)
        return 10;
    if (screenWidth < 900)
        return 11;
    if (screenWidth < 1100)
        return 15;
    if (screenWidth < 1200)
        return 16;
    if (screenWidth < 1900)
        return 19;
    return 28;
}

QFont ToQFont(const TSignonFont& font) {
    QFont f(QString::fromStdString(font.Name));
    f.setStyleHint(QFont::TypeWriter);
    if (font.Size > 0) {
        f.setPointSize(font.Size);
    }
    f.setBold((font.Styles & fsBold) != 0);
    f.setItalic((font.Styles & fsItalic) != 0);
    f.setUnderline((font.Styles & fsUnderline) != 0);
    f.setStrikeOut((font.Styles & fsStrikeOut) != 0);
    return f;
}

TSignonFont FromQFont(const QFont& font, TColor color) {
    TSignonFont f;
    f.Name = font.family().toStdString();
    // A font sized in pixels has no point size and reports -1; ToQFont skips such a size and
    // leaves Qt's default.
    f.Size = font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF());
    f.Styles = (font.bold() ? fsBold : 0u) | (font.italic() ? fsItalic : 0u) |
               (font.underline() ? fsUnderline : 0u) | (font.strikeOut() ? fsStrikeOut : 0u);
    f.Color = color;
    return f;
}

QString BrokerHelpFile() {
    return QString::fromStdString(ReadRegistryString(RegistryRoot::LocalMachine,
                                                     "Software\\Orvane\\Broker", "BrokerDr")) +
           QStringLiteral("/Mevlo.hlp");
}

TSignonLookWindow::TSignonLookWindow(QWidget* parent, QSize designSize)
    : QDialog(parent), FDesignSize(designSize) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    FSystemMenu = new QMenu(this);
    FSystemMenu->addAction(QStringLiteral("&Properties..."), this,
                           [this] { RunHandler(this, [this] { SystemCommand(scProperties); }); });
    FSystemMenu->addAction(QStringLiteral("&About ") + QStringLiteral("Carrowin"), this,
                           [this] { RunHandler(this, [this] { SystemCommand(scAbout); }); });
    FMenuButton = new QToolButton(this);
    FMenuButton->setObjectName(QStringLiteral("btnSystemMenu"));
    FMenuButton->setText(QStringLiteral("\u2630"));
    FMenuButton->setToolTip(QStringLiteral("Properties and About"));
    FMenuButton->setAutoRaise(true);
    FMenuButton->setPopupMode(QToolButton::InstantPopup);
    FMenuButton->setMenu(FSystemMenu);
    FMenuButton->setFocusPolicy(Qt::NoFocus);
}

void TSignonLookWindow::SetUpLook(TZNVRichEdit* textArea) {
    FTextArea = textArea;
    FTextArea->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTextArea, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The caller owns this menu, so it is deleted after exec returns. The Properties and About
        // actions belong to FSystemMenu and survive that.
        QMenu* menu = FTextArea->createStandardContextMenu(at);
        menu->addSeparator();
        menu->addActions(FSystemMenu->actions());
        menu->exec(FTextArea->viewport()->mapToGlobal(at));
        delete menu;
    });

    resize(FDesignSize);

    TScreenMetrics screen = ScreenMetrics();
    if (screen.LargeFonts || LargeFontScheme() || screen.Width < 800) {
        setWindowState(windowState() | Qt::WindowMaximized);
        QFont f = FTextArea->font();
        f.setPointSize(LargeFontSize(screen.Width));
        FTextArea->setFont(f);
    }

    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    QPoint centred = CentredPlace(*this);
    // Collected after the large-font step, so the default font includes the enlarged size, and
    // before the stored settings are read, so the defaults describe the design and not the user's
    // choices.
    TSignonValues designed;
    designed.SetBackColor(clWindow);
    designed.SetWidth(FDesignSize.width());
    designed.SetHeight(FDesignSize.height());
    designed.SetPosition("0");
    designed.SetSize("0");
    designed.SetLeft(centred.x());
    designed.SetTop(centred.y());
    designed.SetFont(FromQFont(FTextArea->font(), clWindowText));
    designed.SetTextColor(clWindowText);
    DefaultSignonConfiguration = designed;
    DefaultSignonValues().SetEqual(designed);

    ReadSignonRegistrySettings();
    const TSignonValues& current = CurrentSignonValues();

    QSize size = FDesignSize;
    // "1^800^600" gives 800 by 600. If either number can't be read, both are dropped and the
    // designed size stays.
    if (current.Size() != "0") {
        int width = 0;
        int height = 0;
        if (TryStrToInt(GetPiece(SignonSizText(), "^", 2), width) &&
            TryStrToInt(GetPiece(SignonSizText(), "^", 3), height)) {
            size = QSize(width, height);
        }
    }
    resize(size);

    // Centred anew, since the size may have changed. The stored order is top, then left:
    // "1^120^300" goes to x 300, y 120.
    QPoint place = CentredPlace(*this);
    if (current.Position() != "0") {
        int top = 0;
        int left = 0;
        if (TryStrToInt(GetPiece(SignonPosText(), "^", 2), top) &&
            TryStrToInt(GetPiece(SignonPosText(), "^", 3), left)) {
            place = QPoint(left, top);
        }
    }
    move(place);

    // A stored 0 is what an unset colour used to be written as, not black.
    TColor back = current.BackColor() == 0 ? clWindow : current.BackColor();
    FTextArea->SetColor(ResolveColor(back, QApplication::palette()));
    FTextArea->setFont(ToQFont(current.Font()));
    FTextArea->SetFontColor(ResolveColor(current.Font().Color, QApplication::palette()));
}

void TSignonLookWindow::RestyleSignonWindow() {
    const TSignonValues& current = CurrentSignonValues();
    if (FTextArea != nullptr) {
        FTextArea->SetColor(ResolveColor(current.BackColor(), QApplication::palette()));
        FTextArea->setFont(ToQFont(current.Font()));
        FTextArea->SetFontColor(ResolveColor(current.Font().Color, QApplication::palette()));
    }
    const TSignonValues& defaults = DefaultSignonValues();
    // Goes to the default place and size whatever the settings hold; a stored place is applied by
    // SetUpLook when a window is next built.
    move(defaults.Left(), defaults.Top());
    resize(defaults.Width(), defaults.Height());
}

void TSignonLookWindow::SystemCommand(int command) {
    switch (command) {
        case scProperties: {
            TSignonConfiguration configuration(this);
            BringApplicationToFront();
            configuration.ShowModal();
            // Cleared after the properties window whatever its result, so a maximized sign-on
            // window returns to normal and the size set by the restyling can show.
            setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
            break;
        }
        case scAbout:
            TfrmErrMsg::ShowAbout(AboutBrokerVersion(), this);
            break;
        default:
            break;
    }
}

void TSignonLookWindow::TakeOverHelp() {
    // A second call mustn't save the help file again, or OrigHelp would hold the broker's own file
    // and done would restore that.
    if (!FHelpTaken) {
        OrigHelp = ApplicationHelpFile();
        FHelpTaken = true;
    }
    SetApplicationHelpFile(BrokerHelpFile());
}

void TSignonLookWindow::contextMenuEvent(QContextMenuEvent* event) {
    FSystemMenu->exec(event->globalPos());
}

void TSignonLookWindow::done(int result) {
    // Accepting, rejecting and the close box all end here. The place is read before QDialog::done
    // hides the window, and the help file goes back just if TakeOverHelp had replaced it.
    RememberSignonPlace(y(), x(), width(), height());
    if (FHelpTaken) {
        SetApplicationHelpFile(OrigHelp);
        FHelpTaken = false;
    }
    QDialog::done(result);
}

}  // namespace kestrine

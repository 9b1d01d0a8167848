/*
 * Runs the sign-on properties dialog and turns its radio buttons and its font and colour choices
 * into the stored sign-on settings. ShowModal loads the settings, builds the window, seeds the
 * working FIntro fields from the current values and waits; clicks in the window come back through
 * Controller and change just those fields. OK then runs ApplySettings, and Defaults runs
 * ResetToDefaults; both restyle the sign-on window if there is one. FConfigWindow is set while
 * ShowModal runs and null otherwise, so ApplySettings and ChooseBackgroundColor test it before
 * reading the radio groups.
 */
#include "signon/widgets/signon_configuration.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "broker/carrowin.h"
#include "broker/pieces.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "signon/widgets/radio_group.h"
#include "signon/widgets/signon_look.h"
#include "signon/widgets/signon_values.h"

namespace kestrine {

namespace {

const QString kBackgroundQuestion =
    QStringLiteral("Do you want to use the standard Windows Window Background Color?");
const QString kFontQuestion = QStringLiteral("Do you want to use the Default Font face and size?");

const QString kPropertiesHelp = QStringLiteral(
    "Window Position and Window Size: Center and Normal use the designed place and size; "
    "Current keeps the sign-on window's place or size as it is now; Remember keeps it as it "
    "is each time a sign-on window closes.\n\n"
    "Intro Text: Change Font chooses the font and colour of the introductory text; Background "
    "Color chooses the colour behind it.\n\n"
    "Defaults puts every setting back to its original value.");

// Gives the foreground back to the window that had it when the scope began.
class TForegroundScope {
  public:
    TForegroundScope() : FWindow(QApplication::activeWindow()) {}
    ~TForegroundScope() {
        if (FWindow != nullptr) {
            FWindow->activateWindow();
        }
    }
    TForegroundScope(const TForegroundScope&) = delete;
    TForegroundScope& operator=(const TForegroundScope&) = delete;

  private:
    // Turns null by itself if the window is destroyed inside the scope, so the destructor can't
    // reach a dead widget.
    QPointer<QWidget> FWindow;
};

// Asks the question window; true for OK.
bool AskQuestion(const QString& question, QWidget* parent) {
    // Built anew for each question; NO, Escape and the close box all end in a rejection and so
    // count as false.
    TfrmSignonDialog dialog(parent);
    dialog.lblQuestion->setText(question);
    dialog.raise();
    dialog.activateWindow();
    return ExecModal(dialog) == QDialog::Accepted;
}

}  // namespace

TfrmSignonDialog::TfrmSignonDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Configuration Selection Question"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    lblQuestion = new QLabel(kBackgroundQuestion, this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setWordWrap(true);
    lblQuestion->setAlignment(Qt::AlignCenter);
    QFont big = lblQuestion->font();
    big.setBold(true);
    big.setPointSize(12);
    lblQuestion->setFont(big);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    btnNO = new QPushButton(QStringLiteral("NO"), this);
    connect(btnNO, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addSpacing(24);
    buttons->addWidget(btnNO);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblQuestion, 1);
    layout->addLayout(buttons);
    resize(420, 130);
}

TfrmSignonConfig::TfrmSignonConfig(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Sign-on Properties"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    rgWindowPosition = new TRadioGroup(
        QStringLiteral("Window Position"),
        {QStringLiteral("Center"), QStringLiteral("Current"), QStringLiteral("Remember")}, this);
    rgWindowSize = new TRadioGroup(
        QStringLiteral("Window Size"),
        {QStringLiteral("Normal"), QStringLiteral("Current"), QStringLiteral("Remember")}, this);

    auto* intro = new QGroupBox(QStringLiteral("Intro Text"), this);
    btnChangeFont = new QPushButton(QStringLiteral("Change Font"), intro);
    rgBackgroundColor =
        new TRadioGroup(QStringLiteral("Background Color"),
                        {QStringLiteral("Current"), QStringLiteral("Select New")}, intro);
    auto* introLayout = new QHBoxLayout(intro);
    auto* fontColumn = new QVBoxLayout;
    fontColumn->addStretch();
    fontColumn->addWidget(btnChangeFont);
    fontColumn->addStretch();
    introLayout->addLayout(fontColumn);
    introLayout->addWidget(rgBackgroundColor, 1);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Cancel is the default button, so Enter discards the choices unless another push button has
    // the focus.
    btnCancel->setDefault(true);
    btnDefaults = new QPushButton(QStringLiteral("&Defaults"), this);
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Ends the dialog with 5, which differs from Rejected (0) and Accepted (1), so ShowModal can
    // tell a reset from OK and Cancel.
    connect(btnDefaults, &QPushButton::clicked, this, [this] { done(mrDefaults); });
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        ShowMessage(this, kPropertiesHelp, windowTitle(), QMessageBox::Information,
                    QMessageBox::Ok);
    });

    // Controller is null until ShowModal sets it, so a window built on its own ignores these
    // clicks.
    connect(rgBackgroundColor, &TRadioGroup::Clicked, this, [this] {
        if (Controller != nullptr) {
            Controller->ChooseBackgroundColor();
        }
    });
    connect(btnChangeFont, &QPushButton::clicked, this, [this] {
        if (Controller != nullptr) {
            Controller->ChooseIntroFont();
        }
    });

    auto* groups = new QGridLayout;
    groups->addWidget(rgWindowPosition, 0, 0);
    groups->addWidget(rgWindowSize, 0, 1);
    groups->addWidget(intro, 1, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnDefaults);
    buttons->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups, 1);
    layout->addLayout(buttons);
    resize(370, 290);
}

TSignonConfiguration::TSignonConfiguration(TSignonLookWindow* signonWindow)
    : FSignonWindow(signonWindow) {}

TSignonConfiguration::~TSignonConfiguration() = default;

void TSignonConfiguration::ReadRegistrySettings() {
    ReadSignonRegistrySettings();
}

// Returns on any answer but Yes, so closing the warning keeps the settings. ShowModal calls it
// after the properties window has finished its own loop, while FConfigWindow still points at that
// window and can serve as the parent.
void TSignonConfiguration::ResetToDefaults() {
    if (ShowMessage(
            FConfigWindow,
            QStringLiteral("Are you sure you want to reset all settings to their defaults?"),
            QStringLiteral("Warning"), QMessageBox::Warning,
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    ResetSignonSettings();
    if (FSignonWindow != nullptr) {
        FSignonWindow->RestyleSignonWindow();
    }
}

// Writes place and size as caret-separated text: index, top, left for the position and index,
// width, height for the size. With Remember (2) and a window at x 300, y 120, FPosition becomes
// "2^120^300"; Center gives plain "0". SetUpLook reads the same pieces back, so the order must
// match there.
void TSignonConfiguration::ApplySettings() {
    const TSignonValues& current = CurrentSignonValues();
    // y() and x() include the window frame, as move() expects, while width() and height() leave it
    // out, as resize() expects. They are taken before the restyling below, which moves and resizes
    // the window.
    int top = FSignonWindow != nullptr ? FSignonWindow->y() : current.Top();
    int left = FSignonWindow != nullptr ? FSignonWindow->x() : current.Left();
    int width = FSignonWindow != nullptr ? FSignonWindow->width() : current.Width();
    int height = FSignonWindow != nullptr ? FSignonWindow->height() : current.Height();

    int position = FConfigWindow != nullptr ? FConfigWindow->rgWindowPosition->ItemIndex() : 0;
    int size = FConfigWindow != nullptr ? FConfigWindow->rgWindowSize->ItemIndex() : 0;
    FPosition =
        position == 1 || position == 2
            ? std::to_string(position) + "^" + std::to_string(top) + "^" + std::to_string(left)
            : "0";
    SignonPosText() = FPosition;
    FSize = size == 1 || size == 2
                ? std::to_string(size) + "^" + std::to_string(width) + "^" + std::to_string(height)
                : "0";
    SignonSizText() = FSize;

    // The six values are matched by position, so their order has to follow the type
    // StoreSignonChoices takes. Colours and font come from the working fields, so a setting the
    // user left alone is written back as it was.
    StoreSignonChoices(
        {FIntroBackColor, FIntroTextColor, FIntroFontValue, FIntroFontStyles, FPosition, FSize});
    if (FSignonWindow != nullptr) {
        FSignonWindow->RestyleSignonWindow();
    }
}

// Leaves its answer in FIntroBackColor; ApplySettings stores it later. ShowModal also calls this
// with Current selected, to load the starting colour.
void TSignonConfiguration::ChooseBackgroundColor() {
    TForegroundScope foreground;
    if (FConfigWindow != nullptr && FConfigWindow->rgBackgroundColor->ItemIndex() == 1) {
        if (AskQuestion(kBackgroundQuestion, FConfigWindow)) {
            // Kept as the symbolic system colour, not as a fixed RGB value, so ResolveColor can
            // match it to the palette in use.
            FIntroBackColor = clWindow;
        } else {
            BringApplicationToFront();
            std::optional<QColor> chosen =
                ChooseColor(ResolveColor(FIntroBackColor, QApplication::palette()), FConfigWindow);
            if (chosen) {
                FIntroBackColor = ColorValue(*chosen);
            }
            FConfigWindow->setWindowState(FConfigWindow->windowState() & ~Qt::WindowMinimized);
        }
    } else {
        // Going back to Current drops a colour picked earlier while the same window was open.
        FIntroBackColor = CurrentSignonValues().BackColor();
    }
}

void TSignonConfiguration::ChooseIntroFont() {
    TForegroundScope foreground;
    // Starts from the current settings, not from a font picked earlier in this window, so
    // cancelling the font dialog also undoes an earlier pick.
    const TSignonFont working = CurrentSignonValues().Font();
    TSignonFont used;
    if (AskQuestion(kFontQuestion, FConfigWindow)) {
        used = DefaultSignonValues().Font();
    } else {
        BringApplicationToFront();
        std::optional<TChosenFont> chosen = ChooseFont(
            ToQFont(working), ResolveColor(working.Color, QApplication::palette()), FConfigWindow);
        // The dialog hands back a plain colour; a colour left as it was keeps its system value.
        used = chosen
                   ? FromQFont(chosen->Font,
                               chosen->Color == ResolveColor(working.Color, QApplication::palette())
                                   ? working.Color
                                   : ColorValue(chosen->Color))
                   : working;
    }
    // Name and size share one text, so Courier New at 10 points becomes "Courier New^10"; styles
    // and colour travel in fields of their own.
    FIntroFontValue = used.Name + "^" + std::to_string(used.Size);
    FIntroFontStyles = StyleLetters(used.Styles);
    FIntroTextColor = used.Color;
}

int TSignonConfiguration::ShowModal() {
    ReadRegistrySettings();
    auto window = std::make_unique<TfrmSignonConfig>(FSignonWindow);
    window->Controller = this;
    FConfigWindow = window.get();
    // Declared after window and so destroyed before it: FConfigWindow is already null when the
    // dialog is deleted, also when an exception leaves the method.
    struct TClear {
        TSignonConfiguration* Self;
        ~TClear() { Self->FConfigWindow = nullptr; }
    } clear{this};

    OrigHelp = ApplicationHelpFile().toStdString();
    SetApplicationHelpFile(BrokerHelpFile());
    struct THelpBack {
        std::string File;
        ~THelpBack() { SetApplicationHelpFile(QString::fromStdString(File)); }
    } helpBack{OrigHelp};

    // Loads FIntroBackColor through the Current branch. Without this the field could still hold
    // clWindow, its initial value, and OK would store that over the user's colour.
    window->rgBackgroundColor->SetItemIndex(0);
    ChooseBackgroundColor();

    const TSignonValues& current = CurrentSignonValues();
    // The first piece is the button index: "2^120^300" selects Remember and "0" selects Center.
    window->rgWindowPosition->SetItemIndex(StrToInt(GetPiece(current.Position(), "^", 1)));
    window->rgWindowSize->SetItemIndex(StrToInt(GetPiece(current.Size(), "^", 1)));

    FIntroFontValue = current.IntroFont();
    FIntroTextColor = current.TextColor();
    FIntroFontStyles = current.IntroFontStyles();

    BringApplicationToFront();
    int result = ExecModal(*window);
    if (result == QDialog::Accepted) {
        ApplySettings();
    } else if (result == TfrmSignonConfig::mrDefaults) {
        ResetToDefaults();
    }
    return result;
}

}  // namespace kestrine

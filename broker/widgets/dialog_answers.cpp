#include "broker/widgets/dialog_answers.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <deque>

#include "broker/control_text.h"
#include "broker/process_state.h"

namespace kestrine {

namespace {

// The queues hold answers still to be used and shrink as requests come; the Shown lists only grow
// until Reset. In the colour and font queues an empty optional is itself an answer, meaning the
// user cancelled, which is different from an empty queue.
struct TAnswers {
    bool Scripted = false;
    std::deque<QMessageBox::StandardButton> Messages;
    std::deque<std::function<void(QDialog&)>> Steps;
    std::deque<std::optional<QColor>> Colors;
    std::deque<std::optional<TChosenFont>> Fonts;
    std::vector<TShownMessage> ShownMessages;
    std::vector<QString> ShownWindows;
    std::vector<TShownChoice> ShownChoices;
};

TAnswers& Answers() {
    static TAnswers& answers = []() -> TAnswers& {
        static TAnswers created;
        AddProcessStateReset([] { TDialogAnswers::Reset(); });
        return created;
    }();
    return answers;
}

// Walks the button bits from lowest to highest, so the result follows Qt's numeric values and not
// the order on screen: Ok | Cancel gives Ok, and Yes | No gives Yes. An empty set gives Ok.
QMessageBox::StandardButton FirstButton(QMessageBox::StandardButtons buttons) {
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons & bit) {
            return static_cast<QMessageBox::StandardButton>(bit);
        }
    }
    return QMessageBox::Ok;
}

// The font dialog of this platform has no colour; this one puts a colour button beside it so a
// font and its colour are chosen together.
class TFontColorDialog : public QDialog {
  public:
    TFontColorDialog(const QFont& font, const QColor& color, QWidget* parent)
        : QDialog(parent), FColor(color) {
        setWindowTitle(QStringLiteral("Font"));
        FFonts = new QFontDialog(font, this);
        // The embedded font dialog drops its own buttons because the outer dialog's Ok and Cancel
        // decide for font and colour together. A native dialog could not be placed inside the
        // layout.
        FFonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        // A QDialog is a top-level window by default; plain widget flags make it a child that the
        // layout can hold.
        FFonts->setWindowFlags(Qt::Widget);
        FColorButton = new QPushButton(QStringLiteral("&Color..."), this);
        connect(FColorButton, &QPushButton::clicked, this, [this] {
            QColor chosen = QColorDialog::getColor(FColor, this);
            // Cancelling the colour dialog returns an invalid colour, and the earlier choice then
            // stays.
            if (chosen.isValid()) {
                FColor = chosen;
                ShowColor();
            }
        });
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* bottom = new QHBoxLayout;
        bottom->addWidget(FColorButton);
        bottom->addStretch();
        bottom->addWidget(buttons);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(FFonts);
        layout->addLayout(bottom);
        ShowColor();
    }

    TChosenFont Chosen() const { return {FFonts->currentFont(), FColor}; }

  private:
    void ShowColor() {
        FColorButton->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(FColor.name(QColor::HexRgb)));
    }

    QFontDialog* FFonts = nullptr;
    QPushButton* FColorButton = nullptr;
    QColor FColor;
};

// Sized by Qt for its text, and then widened so that the title bar can show the caption whole.
class TCaptionedMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override {
        // The base class sizes the box for its text here, so width() can be compared with the
        // caption's need only after this call.
        QMessageBox::showEvent(event);
        int limit = TitleBarWidth(windowTitle());
        if (const QScreen* shown = screen()) {
            limit = std::min(limit, shown->availableGeometry().width());
        }
        if (limit > width()) {
            // The box only ever gets wider. With a need of 444 pixels, a 380 pixel box grows to
            // 444 and a 500 pixel one is left alone; on a screen with 400 available, the first
            // would stop at 400. The height is worked out again because wider text may wrap into
            // fewer lines.
            QLayout* box = layout();
            const int height = box != nullptr && box->hasHeightForWidth()
                                   ? box->totalHeightForWidth(limit)
                                   : this->height();
            setFixedSize(limit, height);
        }
    }
};

}  // namespace

// An estimate in pixels: a caption 300 wide in a font 16 high needs 300 + 9 * 16 = 444.
int TitleBarWidth(const QString& caption) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The frame's icon and its minimise, maximise and close buttons, each about a line high and
    // as wide, with the room around them: about nine lines in all.
    return metrics.horizontalAdvance(caption) + 9 * metrics.height();
}

void TDialogAnswers::SetScripted(bool scripted) {
    Answers().Scripted = scripted;
}
bool TDialogAnswers::Scripted() {
    return Answers().Scripted;
}

void TDialogAnswers::QueueMessageAnswer(QMessageBox::StandardButton answer) {
    Answers().Messages.push_back(answer);
}
void TDialogAnswers::QueueModalStep(std::function<void(QDialog&)> step) {
    Answers().Steps.push_back(std::move(step));
}
void TDialogAnswers::QueueColor(std::optional<QColor> answer) {
    Answers().Colors.push_back(answer);
}
void TDialogAnswers::QueueFont(std::optional<TChosenFont> answer) {
    Answers().Fonts.push_back(std::move(answer));
}

const std::vector<TShownMessage>& TDialogAnswers::ShownMessages() {
    return Answers().ShownMessages;
}
const std::vector<QString>& TDialogAnswers::ShownWindows() {
    return Answers().ShownWindows;
}
const std::vector<TShownChoice>& TDialogAnswers::ShownChoices() {
    return Answers().ShownChoices;
}

// Counts answers queued but never asked for; a result above zero means fewer requests came than
// were prepared for.
int TDialogAnswers::UnusedAnswers() {
    const TAnswers& a = Answers();
    return static_cast<int>(a.Messages.size() + a.Steps.size() + a.Colors.size() + a.Fonts.size());
}

void TDialogAnswers::Reset() {
    // The mode outlives the reset: only queues and records are emptied, so a scripted run stays
    // scripted.
    bool scripted = Answers().Scripted;
    Answers() = TAnswers{};
    Answers().Scripted = scripted;
}

QWidget* DialogOwner(QWidget* requested) {
    // The asked-for window, or the nearest of its owners still shown.
    for (QWidget* w = requested; w != nullptr; w = w->window()->parentWidget()) {
        if (w->window()->isVisible()) {
            return w->window();
        }
    }
    if (QWidget* modal = QApplication::activeModalWidget();
        modal != nullptr && modal->isVisible()) {
        return modal;
    }
    QWidget* active = QApplication::activeWindow();
    return active != nullptr && active->isVisible() ? active : nullptr;
}

void KeepAbove(QWidget& window, QWidget* owner) {
    if (owner == nullptr || owner == &window) {
        return;
    }
    // A normal window would open behind an owner that stays on top, so it takes over the flag.
    // This comes before the native handles are requested because changing window flags can
    // recreate the native window.
    if (owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
        !window.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    // Asking for the id forces the native window into being; before that windowHandle() may be
    // null and no transient parent could be set.
    window.winId();
    owner->winId();
    if (window.windowHandle() != nullptr && owner->windowHandle() != nullptr) {
        window.windowHandle()->setTransientParent(owner->windowHandle());
    }
}

QString ShowableText(const QString& text) {
    return QString::fromStdString(EscapeControls(text.toStdString(), "\t\r\n"));
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& rawText,
                                        const QString& caption, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
    const QString text = ShowableText(rawText);
    TAnswers& a = Answers();
    // Over the window that is up, even when the one asked for has closed already.
    QWidget* owner = DialogOwner(parent);
    a.ShownMessages.push_back(
        {text, caption, icon, buttons, owner != nullptr ? owner->windowTitle() : QString(),
         owner != nullptr && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint)});
    if (defaultButton == QMessageBox::NoButton) {
        defaultButton = FirstButton(buttons);
    }
    if (!a.Messages.empty()) {
        QMessageBox::StandardButton answer = a.Messages.front();
        a.Messages.pop_front();
        return answer;
    }
    if (a.Scripted) {
        return defaultButton;
    }
    TCaptionedMessageBox box(icon, caption, text, buttons, owner);
    KeepAbove(box, owner);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int ExecModal(QDialog& dialog) {
    TAnswers& a = Answers();
    a.ShownWindows.push_back(dialog.windowTitle());
    KeepAbove(dialog, dialog.parentWidget() != nullptr ? DialogOwner(dialog.parentWidget())
                                                       : DialogOwner());
    // In scripted mode without a queued step the timer is still set, with an empty step, so the
    // window is rejected instead of waiting for a user.
    if (!a.Steps.empty() || a.Scripted) {
        std::function<void(QDialog&)> step;
        if (!a.Steps.empty()) {
            step = std::move(a.Steps.front());
            a.Steps.pop_front();
        }
        QDialog* target = &dialog;
        // Queued, so the step runs inside the window's own modal loop. A window the step
        // leaves open is closed as its title bar would close it.
        QTimer::singleShot(0, target, [target, step = std::move(step)] {
            if (step) {
                step(*target);
            }
            if (target->isVisible()) {
                target->reject();
            }
        });
    }
    return dialog.exec();
}

std::optional<QColor> ChooseColor(const QColor& initial, QWidget* parent) {
    TAnswers& a = Answers();
    a.ShownChoices.push_back({TShownChoice::Color, initial, QFont()});
    if (!a.Colors.empty()) {
        std::optional<QColor> answer = a.Colors.front();
        a.Colors.pop_front();
        return answer;
    }
    // Unlike a message box, which falls back to its default button, an unanswered choice in
    // scripted mode counts as cancelled.
    if (a.Scripted) {
        return std::nullopt;
    }
    QColor chosen = QColorDialog::getColor(initial, parent);
    if (!chosen.isValid()) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<TChosenFont> ChooseFont(const QFont& initial, const QColor& color, QWidget* parent) {
    TAnswers& a = Answers();
    a.ShownChoices.push_back({TShownChoice::Font, color, initial});
    if (!a.Fonts.empty()) {
        std::optional<TChosenFont> answer = a.Fonts.front();
        a.Fonts.pop_front();
        return answer;
    }
    if (a.Scripted) {
        return std::nullopt;
    }
    TFontColorDialog dialog(initial, color, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // The font and colour are read while the dialog still exists; the result is a copy that
    // outlives it.
    return dialog.Chosen();
}

}  // namespace kestrine

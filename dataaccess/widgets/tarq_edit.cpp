#include "dataaccess/widgets/tarq_edit.h"

#include <QFocusEvent>
#include <QTimer>

#include "broker/user_interface.h"
#include "dataaccess/tarq_filer.h"
#include "dataaccess/tarq_validator.h"
#include "dataaccess/widgets/event_guard.h"

namespace kestrine {

bool TFocusTracker::Enters(const QFocusEvent&) {
    const bool enters = !FInside;
    FInside = true;
    return enters;
}

bool TFocusTracker::Leaves(const QFocusEvent& event) {
    // These two reasons leave FInside set, so the focus-in that follows is no entry and the
    // baseline survives: text changed from "A" to "B" before a switch of windows is still compared
    // with "A".
    if (!FInside || event.reason() == Qt::ActiveWindowFocusReason ||
        event.reason() == Qt::PopupFocusReason) {
        return false;
    }
    FInside = false;
    return true;
}

bool CanFocusWidget(const QWidget& widget) {
    return widget.isVisible() && widget.isEnabled() && widget.focusPolicy() != Qt::NoFocus;
}

// The widget is also the timer's context object, so the call is dropped if the widget is destroyed
// first.
void FocusWidgetLater(QWidget& widget) {
    // Queued: a focus change in progress would otherwise take the focus straight away again.
    QTimer::singleShot(0, &widget, [w = &widget] {
        // From another window (the problem list) the control's own window comes forward.
        w->window()->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
    });
}

TTarqEdit::TTarqEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] { TextChanged(); });
}

void TTarqEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (!FFocus.Enters(*event)) {
        return;
    }
    FTarqTag = ControlText();
    SetModified(false);
    GuardEvent([this] { ShowHelpOnEntering(); });
    emit Entered();
}

void TTarqEdit::focusOutEvent(QFocusEvent* event) {
    const bool leaves = FFocus.Leaves(*event);
    if (leaves) {
        GuardEvent([this] {
            ClearHelpOnLeaving();
            AutoValidate();
        });
    }
    QLineEdit::focusOutEvent(event);
    if (leaves) {
        emit Exited();
    }
}

void TTarqEdit::TextChanged() {
    if (!FLoading) {
        // Typing the baseline back clears the flag: after entering with "A", "AB" sets it and "A"
        // clears it again.
        SetModified(FTarqTag != ControlText());
    }
    emit Changed();
}

void TTarqEdit::SetText(const QString& text) {
    setText(text);
    GuardEvent([this] { AutoValidate(); });
}

// Changed is still emitted when loading alters the text; only the modified flag is left alone.
void TTarqEdit::ShowLoadedText(const std::string& text) {
    FLoading = true;
    setText(QString::fromStdString(text));
    FLoading = false;
}

void TTarqEdit::AutoValidate() {
    if (FValidating || !TarqCtrlOptions().count(coValOnExit) || !Modified() || !TarqValidator() ||
        !TarqFiler()) {
        return;
    }
    // Showing the validated value sets the text again; that is no new change to validate.
    FValidating = true;
    struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } done{FValidating};
    const std::string text = ControlText();
    const bool deletes = text.empty() || text == "@";
    if (deletes && TarqRequired() && !FTarqTag.empty()) {
        UserInterface().MessageBox("A value" + ForDisplayName() + " is required", "", mtWarning,
                                   mbCancel);
    } else if (Validate()) {
        setText(QString::fromStdString(TarqCtrlExternal()));
        TarqFiler()->AddChgdControl(this);
        return;
    } else if (!TarqValidator()->ErrorList().empty()) {
        TarqValidator()->DisplayErrors();
    }
    setText(QString::fromStdString(FTarqTag));
    SetModified(false);
    TakeFocus();
}

bool TTarqEdit::CanTakeFocus() const {
    return CanFocusWidget(*this);
}

void TTarqEdit::TakeFocus() {
    FocusWidgetLater(*this);
}

}  // namespace kestrine

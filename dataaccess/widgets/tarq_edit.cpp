#include "dataaccess/widgets/tarq_edit.h"

#include <QFocusEvent>
#include <QTimer>

namespace kestrine {

bool TFocusTracker::Enters(const QFocusEvent&) {
    const bool enters = !FInside;
    FInside = true;
    return enters;
}

bool TFocusTracker::Leaves(const QFocusEvent& event) {
    if (!FInside || event.reason() == Qt::ActiveWindowFocusReason ||
        event.reason() == Qt::PopupFocusReason) {
        return false;
    }
    FInside = false;
    return true;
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
    emit Entered();
}

void TTarqEdit::focusOutEvent(QFocusEvent* event) {
    const bool leaves = FFocus.Leaves(*event);
    if (leaves) {
        AutoValidate();
    }
    QLineEdit::focusOutEvent(event);
    if (leaves) {
        emit Exited();
    }
}

void TTarqEdit::TextChanged() {
    if (!FLoading) {
        SetModified(FTarqTag != ControlText());
    }
    emit Changed();
}

void TTarqEdit::SetText(const QString& text) {
    setText(text);
    AutoValidate();
}

void TTarqEdit::ShowLoadedText(const std::string& text) {
    FLoading = true;
    setText(QString::fromStdString(text));
    FLoading = false;
}

void TTarqEdit::AutoValidate() {}

bool TTarqEdit::CanTakeFocus() const {
    return isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus;
}

void TTarqEdit::TakeFocus() {
    // Queued: a focus change in progress would otherwise take the focus straight away again.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

}  // namespace kestrine

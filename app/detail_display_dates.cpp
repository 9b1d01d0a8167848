#include "app/detail_display.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>

#include "app/detail_display_parts.h"

namespace kestrine {

void TfrmDataTool::OpenCalendar(QDateEdit* picker) {
    picker->setFocus(Qt::OtherFocusReason);
    if (!picker->hasFocus()) {
        // A window that is not active gets no focus; the calendar is entered all the same.
        picker == dtpkrBegDate ? dtpkrBegDateEnter() : dtpkrEndDateEnter();
    }
    QKeyEvent down(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_F4, Qt::NoModifier);
    QCoreApplication::sendEvent(picker, &down);
    QCoreApplication::sendEvent(picker, &up);
}

void TfrmDataTool::DropCalendar(QDateEdit* picker) {
    // This toolkit's date picker drops its month view down from its button, not from F4.
    const QPointF arrow(picker->width() - 4, picker->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, arrow, picker->mapToGlobal(arrow), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(picker, &press);
}

bool TfrmDataTool::OpensCalendar(const QDateEdit* picker, const QKeyEvent& key) {
    return !picker->calendarWidget()->isVisible() &&
           (key.key() == Qt::Key_F4 || key.key() == Qt::Key_Down);  // Alt+Down too
}

bool TfrmDataTool::PickerKey(QDateEdit* picker, const QKeyEvent& key) {
    if (OpensCalendar(picker, key)) {
        DropCalendar(picker);
        return true;
    }
    if (picker->calendarWidget()->isVisible()) {
        return false;
    }
    switch (key.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            return false;
        default:
            // Only the button shows: a key that stepped or typed the date would move it unseen.
            return true;
    }
}

void TfrmDataTool::CalendarChosen(QDateEdit* picker) {
    // Choosing the day the calendar already shows changes no date, so no change reports it.
    const std::string& internal = picker == dtpkrBegDate ? FBegDateInternal : FEndDateInternal;
    if (internal != InternalDateText(SerialOf(picker->date()))) {
        picker == dtpkrBegDate ? dtpkrBegDateChange() : dtpkrEndDateChange();
    }
}

void TfrmDataTool::btnGetStartedClick() {
    OpenCalendar(dtpkrBegDate);
}

void TfrmDataTool::btnEndingClick() {
    OpenCalendar(dtpkrEndDate);
}

// Presets from code are not picks: they raise no change.
static void PresetDate(QDateEdit* picker, const QDate& date) {
    const QSignalBlocker quiet(picker);
    picker->setDate(date);
}

void TfrmDataTool::dtpkrBegDateEnter() {
    if (edtBegDate->text().isEmpty()) {
        PresetDate(dtpkrBegDate, QDate::currentDate());
    }
}

void TfrmDataTool::dtpkrBegDateKeyDown() {
    dtpkrBegDateEnter();
}

void TfrmDataTool::dtpkrEndDateEnter() {
    if (edtEndDate->text().isEmpty()) {
        PresetDate(dtpkrEndDate, dtpkrBegDate->date());
    }
}

void TfrmDataTool::dtpkrEndDateKeyDown() {
    if (edtEndDate->text().isEmpty()) {
        PresetDate(dtpkrEndDate, QDate::currentDate());
    }
}

void TfrmDataTool::PickedDate(QDateEdit* picker, QLineEdit* edit, std::string& internal) {
    const TDateSerial date = SerialOf(picker->date());
    internal.clear();
    internal = InternalDateText(date);
    edit->setText(Q(DisplayedDateText(date, FLocale)));
}

void TfrmDataTool::dtpkrBegDateChange() {
    PickedDate(dtpkrBegDate, edtBegDate, FBegDateInternal);
}

void TfrmDataTool::dtpkrEndDateChange() {
    PickedDate(dtpkrEndDate, edtEndDate, FEndDateInternal);
}

void TfrmDataTool::edtBegDateChange() {
    if (!FRewriting && !edtBegDate->text().isEmpty()) {
        FRewriting = true;
        edtBegDate->setText(Q(DisplayedDateText(SerialOf(dtpkrBegDate->date()), FLocale)));
        FRewriting = false;
    }
}

void TfrmDataTool::edtEndDateChange() {
    if (!FRewriting && !edtEndDate->text().isEmpty()) {
        FRewriting = true;
        edtEndDate->setText(Q(DisplayedDateText(SerialOf(dtpkrEndDate->date()), FLocale)));
        FRewriting = false;
    }
}

}  // namespace kestrine

#include "app/detail_display.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDateEdit>
#include <QKeyEvent>
#include <QStatusTipEvent>

#include "app/detail_display_parts.h"
#include "app/help_manager.h"
#include "app/main_menu.h"
#include "app/order_filter.h"
#include "app/order_totals.h"
#include "app/window_accessibility.h"
#include "app/window_layout.h"
#include "broker/carrowin.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "orders/display_settings.h"

namespace kestrine {

TfrmDataTool::TfrmDataTool(TCarrowin& broker, QWidget* parent)
    : QDialog(parent),
      FBroker(broker),
      FWatch(std::make_unique<TWatch>(*this)),
      FLocale(UserDateLocale()),
      FExportKind(StoredExportKind()) {
    BuildLayout();
    BuildMenu();
    Connect();
    FormCreate();
    NameControls(*this);
    FLayout = new TWindowLayout(*this);
    FLayout->Restore();
    // The window sees keys before its controls.
    qApp->installEventFilter(this);
}

TfrmDataTool::~TfrmDataTool() {
    // The help viewer's quit command, as the window leaves for good.
    ApplicationHelpCommand(kHelpQuit);
}

void TfrmDataTool::FormCreate() {
    for (QWidget* w : {static_cast<QWidget*>(lblRecFound), static_cast<QWidget*>(btnDisplay),
                       static_cast<QWidget*>(btnExcel)}) {
        SetTextColor(w, Qt::black);
    }
    GrdMain->SetFixedColor(Qt::white);
    // A heading click sorts by the type of the column, wherever the user moved it, and the
    // dates are read as this window writes them.
    GrdMain->SetCellDates(&FLocale);
    GrdMain->SetOnGetSortStyle([this](QObject*, int col, TSortStyle& style) {
        style = OrderColumns()[GrdMain->Order().ColumnAt(col)].Sort;
    });
    grdItem->SetCellDates(&FLocale);
    grdItem->SetOnGetSortStyle(
        [](QObject*, int col, TSortStyle& style) { style = ItemColumns()[col].Sort; });
    grdItem->setFocus();
}

void TfrmDataTool::FormActivate() {
    setWindowTitle(Q(std::string(kSignedOnCaptionPrefix) + FBroker.Server()));
    WriteOrderHeadings();
    WriteItemHeadings();
}

void TfrmDataTool::WriteOrderHeadings() {
    const std::vector<std::string> headings = OrderHeadings(FCustomHeading);
    // Each heading over its column's data, wherever the user moved the column.
    for (int c = 0; c < kOrderColumns; ++c) {
        GrdMain->SetCells(GrdMain->Order().PositionOf(c), 0, headings[c]);
    }
}

void TfrmDataTool::WriteItemHeadings() {
    const std::vector<std::string> headings = ItemHeadings();
    for (int c = 0; c < kItemColumns; ++c) {
        grdItem->SetCells(c, 0, headings[c]);
    }
}

void TfrmDataTool::ShowRowsFound() {
    const auto total = static_cast<qulonglong>(FFilter->Total());
    lblDisRecFound->setText(FFilter->Hiding()
                                ? QStringLiteral("%1 of %2").arg(FFilter->Shown()).arg(total)
                                : QString::number(total));
    FTotals->Update(static_cast<int>(FFilter->Shown()));
}

void TfrmDataTool::FormClose() {
    DeleteExportFile();
}

bool TfrmDataTool::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        RunHandler(this, [this] { FormActivate(); });
    }
    if (e->type() == QEvent::StatusTip) {
        // Hints of the controls under the mouse and of highlighted menu items.
        stsbrMain->showMessage(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QDialog::event(e);
}

void TfrmDataTool::closeEvent(QCloseEvent* e) {
    if (FBusy) {
        // The call ends first; the window stays until it has.
        btnCancelCallClick();
        e->ignore();
        return;
    }
    FLayout->Save();
    FormClose();
    QDialog::closeEvent(e);
}

void TfrmDataTool::keyPressEvent(QKeyEvent* e) {
    if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_C) {
        btnClose->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Ctrl, Shift, Alt and the like pressed on their own, as before a command's letter.
static bool IsModifierKey(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
            return true;
        default:
            return false;
    }
}

bool TfrmDataTool::IsCommandKey(QObject* watched, const QKeyEvent& key) const {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) {
        return false;
    }
    const QKeySequence pressed(key.keyCombination());
    return std::any_of(FCommands.begin(), FCommands.end(), [&](const QAction* command) {
        return command->isEnabled() && command->shortcut() == pressed;
    });
}

bool TfrmDataTool::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride &&
        IsCommandKey(watched, *static_cast<QKeyEvent*>(e))) {
        // A command's key is the command's, whichever control has the focus.
        e->ignore();
        return true;
    }
    if (watched == FClient && e->type() == QEvent::Resize) {
        PlaceControls();
    }
    if (e->type() == QEvent::Hide) {
        for (int i = 0; i < 3; ++i) {
            if (watched == cbxCustomData[i]->view()->window()) {
                CustomListClosed(i);
            }
        }
    }
    if (watched == dtpkrBegDate || watched == dtpkrEndDate) {
        auto* picker = static_cast<QDateEdit*>(watched);
        const bool beg = picker == dtpkrBegDate;
        if (e->type() == QEvent::FocusIn) {
            beg ? dtpkrBegDateEnter() : dtpkrEndDateEnter();
        } else if (e->type() == QEvent::KeyPress) {
            // A key that drops the calendar down, or a command's key with its Ctrl before it,
            // opens it where entering put it: the ending calendar at the beginning date.
            const auto& key = *static_cast<QKeyEvent*>(e);
            if (!OpensCalendar(picker, key) && !IsCommandKey(watched, key) && !IsModifierKey(key)) {
                beg ? dtpkrBegDateKeyDown() : dtpkrEndDateKeyDown();
            }
            if (PickerKey(picker, *static_cast<QKeyEvent*>(e))) {
                return true;
            }
        } else if (e->type() == QEvent::Wheel && !picker->calendarWidget()->isVisible()) {
            return true;  // the date behind the button stays
        }
    } else if (watched == btnExcel && e->type() == QEvent::FocusOut) {
        // Only a move of the focus inside the window: the spreadsheet coming up takes the
        // window's activation, not the button's focus.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            btnExcelExit();
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TfrmDataTool::mnuItemAboutClick() {
    if (FAbout != nullptr) {
        ExecModal(*FAbout);
    }
}

void TfrmDataTool::mnuItemContentsClick() {
    // The main menu's help may never have been asked for, so the file is prepared here too.
    SetApplicationHelpFile(QString::fromLatin1(kHelpFileName));
    VerifyHelpFile(ApplicationHelpFile(), false);
    ApplicationHelpCommand(kHelpContents);
}

}  // namespace kestrine

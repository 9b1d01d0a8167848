#include "dataaccess/widgets/tarq_combo_box.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "dataaccess/tarq_objects.h"

namespace kestrine {

TTarqComboBox::TTarqComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The box's own rules decide what a typed text selects; completion would change the text
    // behind them.
    setCompleter(nullptr);
    setCurrentIndex(-1);
    connect(this, &QComboBox::editTextChanged, this, [this] { TextOrIndexChanged(); });
    connect(this, &QComboBox::currentIndexChanged, this, [this] { TextOrIndexChanged(); });
}

void TTarqComboBox::SetSorted(bool sorted) {
    FSorted = sorted;
    if (sorted) {
        FItems.SetSorting(true);
    }
    SortResults();
}

void TTarqComboBox::SetText(const std::string& text) { setEditText(QString::fromStdString(text)); }

void TTarqComboBox::SelectItemEqualToText() {
    if (currentIndex() < 0) {
        const int index = FItems.IndexOf(Text());
        if (index >= 0) {
            setCurrentIndex(index);
        }
    }
}

void TTarqComboBox::CursorToEnd() {
    if (lineEdit()) {
        lineEdit()->end(false);
    }
}

void TTarqComboBox::GetList() {}
void TTarqComboBox::GetMore() {}

std::shared_ptr<TTarqRecordObj> TTarqComboBox::GetSelectedRecord() const {
    const int index = currentIndex();
    if (index < 0 || index >= FItems.Count()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<TTarqRecordObj>(FItems.Objects(index));
}

void TTarqComboBox::SortResults() {}

void TTarqComboBox::AutoValidate() {}

void TTarqComboBox::ShowLoadedText(const std::string& text) {
    FLoading = true;
    SetText(text);
    FLoading = false;
}

bool TTarqComboBox::CanTakeFocus() const {
    return isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus;
}

void TTarqComboBox::TakeFocus() {
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void TTarqComboBox::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    if (FFocus.Enters(*event)) {
        DoEnter();
        emit Entered();
    }
}

void TTarqComboBox::focusOutEvent(QFocusEvent* event) {
    if (!FFocus.Leaves(*event)) {
        QComboBox::focusOutEvent(event);
        return;
    }
    DoExit();
    QComboBox::focusOutEvent(event);
    emit Exited();
}

void TTarqComboBox::DoEnter() {
    FTarqTag = currentIndex();
    SetModified(false);
}

void TTarqComboBox::DoExit() { AutoValidate(); }

void TTarqComboBox::TextOrIndexChanged() {
    // Choosing an item changes both the index and the text: one change.
    if (currentIndex() == FSeenIndex && currentText() == FSeenText) {
        return;
    }
    FSeenIndex = currentIndex();
    FSeenText = currentText();
    Change();
}

void TTarqComboBox::Change() {
    if (!FLoading) {
        bool modified = currentIndex() != FTarqTag;
        const std::string text = Text();
        if (!modified && text.empty()) {
            modified = true;
        }
        if (!modified && text == "@") {
            modified = true;
            SetText("");
        }
        if (!modified && text != TarqCtrlExternal()) {
            modified = true;
        }
        SetModified(modified);
    }
    emit Changed();
}

TTarqComboBoxLookUp::TTarqComboBoxLookUp(QWidget* parent) : TTarqComboBox(parent) {
    connect(this, &QComboBox::activated, this, [this] { Click(); });
}

void TTarqComboBoxLookUp::CloseList(bool close) {
    if (close) {
        hidePopup();
    } else {
        showPopup();
    }
}

bool TTarqComboBoxLookUp::AutoLookUp() const {
    return TarqLister() != nullptr && Style() == csDropDown;
}

void TTarqComboBoxLookUp::ReSet() {
    if (TarqCtrlInternal().empty() || !AutoLookUp()) {
        return;
    }
}

std::string TTarqComboBoxLookUp::GetX() const {
    const std::shared_ptr<TTarqRecordObj> record = GetSelectedRecord();
    return record ? record->IEN() : std::string();
}

bool TTarqComboBoxLookUp::DroppedDown() const { return view() && view()->isVisible(); }

void TTarqComboBoxLookUp::DoEnter() {
    TTarqComboBox::DoEnter();
    FTarqTagX = TarqCtrlInternal();
    SetModified(false);
}

void TTarqComboBoxLookUp::MarkModifiedBySelection() { SetModified(FTarqTagX != GetX()); }

void TTarqComboBoxLookUp::DoExit() {
    if (Text().rfind('?', 0) == 0) {
        if (!TarqCtrlInternal().empty()) {
            ReSet();
        } else {
            SetText("");
        }
    }
    SelectItemEqualToText();
    CursorToEnd();
    MarkModifiedBySelection();
    TTarqComboBox::DoExit();
}

// The lookup box's change is the platform's part alone.
void TTarqComboBoxLookUp::Change() { emit Changed(); }

void TTarqComboBoxLookUp::showPopup() {
    emit DropDown();
    if (Text().empty()) {
        SetText("?");
    }
    if (Items().Count() == 0) {
        ReSet();
    }
    if (Items().Count() == 1) {
        setCurrentIndex(0);
    }
    // Opening the platform's list with nothing selected would empty the text.
    const QString text = currentText();
    QComboBox::showPopup();
    if (currentIndex() < 0 && currentText() != text) {
        setEditText(text);
    }
}

void TTarqComboBoxLookUp::Click() {
    SelectItemEqualToText();
    CursorToEnd();
    MarkModifiedBySelection();
    emit Clicked();
}

void TTarqComboBoxLookUp::keyReleaseEvent(QKeyEvent* event) { QComboBox::keyReleaseEvent(event); }

}  // namespace kestrine

#include "dataaccess/widgets/tarq_combo_box.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "broker/user_interface.h"
#include "dataaccess/tarq_filer.h"
#include "dataaccess/tarq_lister.h"
#include "dataaccess/tarq_objects.h"
#include "dataaccess/tarq_user_interface.h"
#include "dataaccess/widgets/event_guard.h"

namespace kestrine {

TTarqComboBox::TTarqComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The box's own rules decide what a typed text selects; completion would change the text
    // behind them.
    setCompleter(nullptr);
    setCurrentIndex(-1);
    // Connected last, so the set-up above does not reach Change.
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

void TTarqComboBox::SetText(const std::string& text) {
    setEditText(QString::fromStdString(text));
}

void TTarqComboBox::SelectItemEqualToText() {
    // An existing selection is kept; only without one is the text looked up, letter case ignored.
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

void TTarqComboBox::GetList() {
    if (TarqLister()) {
        TarqLister()->GetList(&FItems);
    }
}

void TTarqComboBox::GetMore() {
    if (TarqLister()) {
        TarqLister()->GetMore(&FItems);
    }
}

std::shared_ptr<TTarqRecordObj> TTarqComboBox::GetSelectedRecord() const {
    const int index = currentIndex();
    if (index < 0 || index >= FItems.Count()) {
        return nullptr;
    }
    // Gives null for an item without an object or with one that is not a record.
    return std::dynamic_pointer_cast<TTarqRecordObj>(FItems.Objects(index));
}

void TTarqComboBox::SortResults() {
    if (!FSorted || !TarqLister()) {
        return;
    }
    TTarqStringList& results = TarqLister()->Results();
    // Rebuilds the lister's results in the order of the items, each record under its IEN. Items
    // without a record are skipped, so an index here can differ from the item's index.
    results.Clear();
    for (int i = 0; i < FItems.Count(); ++i) {
        const auto record = std::dynamic_pointer_cast<TTarqRecordObj>(FItems.Objects(i));
        if (record) {
            results.AddObject(record->IEN(), record);
        }
    }
}

void TTarqComboBox::AutoValidate() {
    if (!TarqCtrlOptions().count(coValOnExit) || !TarqFiler() || !Modified()) {
        return;
    }
    const std::string forName = ForDisplayName();
    auto refuse = [&](const std::string& text) {
        UserInterface().MessageBox(text, "", mtWarning, mbCancel);
        SetText(TarqCtrlExternal());
        SetModified(false);
        TakeFocus();
    };
    // Typing keeps the index of the item chosen before: that item stands only while the box
    // still shows its text.
    const bool selected = currentIndex() >= 0 && FItems.Strings(currentIndex()) == Text();
    if (selected || !Text().empty()) {
        if (!selected) {
            const int index = FItems.IndexOf(Text());
            if (index < 0) {
                refuse("Selection" + forName + " is invalid");
                return;
            }
            setCurrentIndex(index);
        }
        const std::shared_ptr<TTarqRecordObj> record = GetSelectedRecord();
        if (record) {
            SetTarqCtrlInternal(record->IEN());
            const std::shared_ptr<TTarqFieldObj> name = record->GetField(".01");
            SetTarqCtrlExternal(name ? name->TarqDBExternal() : Text());
            TarqFiler()->AddChgdControl(this);
        }
        return;
    }
    if (TarqCtrlInternal().empty() || TarqRequired()) {
        SetModified(false);
        refuse("A selection" + forName + " is required");
        return;
    }
    // An emptied box asks for the value to be deleted.
    SetTarqCtrlInternal("");
    TarqFiler()->AddChgdControl(this);
}

void TTarqComboBox::ShowLoadedText(const std::string& text) {
    // While this is set, Change leaves the modified flag alone but still emits Changed.
    FLoading = true;
    SetText(text);
    FLoading = false;
}

bool TTarqComboBox::CanTakeFocus() const {
    return CanFocusWidget(*this);
}

void TTarqComboBox::TakeFocus() {
    FocusWidgetLater(*this);
}

void TTarqComboBox::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    if (FFocus.Enters(*event)) {
        GuardEvent([this] {
            DoEnter();
            ShowHelpOnEntering();
        });
        // Emitted even when the guarded steps end in an error box.
        emit Entered();
    }
}

void TTarqComboBox::focusOutEvent(QFocusEvent* event) {
    if (!FFocus.Leaves(*event)) {
        QComboBox::focusOutEvent(event);
        return;
    }
    // Validation runs before the base class handles the event, and Exited comes last, when the
    // outcome is settled.
    GuardEvent([this] { DoExit(); });
    QComboBox::focusOutEvent(event);
    emit Exited();
}

void TTarqComboBox::DoEnter() {
    // Change compares with this index to tell whether the selection has moved since entry.
    FTarqTag = currentIndex();
    SetModified(false);
}

void TTarqComboBox::DoExit() {
    ClearHelpOnLeaving();
    AutoValidate();
}

void TTarqComboBox::TextOrIndexChanged() {
    // Choosing an item changes both the index and the text: one change.
    if (currentIndex() == FSeenIndex && currentText() == FSeenText) {
        return;
    }
    // Stored before Change runs, because Change may set the text and so re-enter this method; the
    // inner call must compare with the new state.
    FSeenIndex = currentIndex();
    FSeenText = currentText();
    Change();
}

void TTarqComboBox::Change() {
    if (!FLoading) {
        // Worked out afresh each time, so going back clears the flag: with the entry index
        // unchanged and external value "RED", "REDX" counts as modified and "RED" again does not.
        bool modified = currentIndex() != FTarqTag;
        const std::string text = Text();
        if (!modified && text.empty()) {
            modified = true;
        }
        // Typing "@" empties the box. SetText runs Change once more for the empty text before this
        // call continues.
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

// ---------------------------------------------------------------------------------------------

TTarqComboBoxLookUp::TTarqComboBoxLookUp(QWidget* parent) : TTarqComboBox(parent) {
    // Qt sends activated only for a choice by the user, not for setCurrentIndex, so selections
    // made by the code do not come through here.
    connect(this, &QComboBox::activated, this, [this](int index) {
        GuardEvent([&] {
            // The "more" line is a command, not a value: it fetches further items and skips Click.
            if (AutoLookUp() && index >= 0 && index < Items().Count() &&
                Items().Strings(index) == kMoreItem) {
                MoreClicked(index);
                return;
            }
            Click();
        });
    });
}

void TTarqComboBoxLookUp::CloseList(bool close) {
    if (close) {
        hidePopup();
    } else {
        // Goes through the overridden showPopup, so opening the list can also run a lookup.
        showPopup();
    }
}

bool TTarqComboBoxLookUp::AutoLookUp() const {
    return TarqLister() != nullptr && Style() == csDropDown;
}

// Loads the record of the present internal value back into the list. The lister's screen is
// replaced for the one call, for example by "I Y=5" for the value 5, and its part list is emptied
// so that neither setting hides that record.
void TTarqComboBoxLookUp::ReSet() {
    if (TarqCtrlInternal().empty() || !AutoLookUp()) {
        return;
    }
    TTarqLister& lister = *TarqLister();
    const std::string screen = lister.Screen();
    const std::string part = lister.PartList().Count() > 0 ? lister.PartList()[0] : "";
    lister.SetScreen("I Y=" + TarqCtrlInternal());
    lister.PartListLines().Clear();
    try {
        GetList();
    } catch (...) {
        // The narrowed screen must not stay behind when the fetch fails.
        lister.SetScreen(screen);
        throw;
    }
    if (!part.empty()) {
        lister.PartListLines().Add(part);
    }
    lister.SetScreen(screen);
    if (Items().Count() == 1) {
        setCurrentIndex(0);
    }
}

std::string TTarqComboBoxLookUp::GetX() const {
    const std::shared_ptr<TTarqRecordObj> record = GetSelectedRecord();
    return record ? record->IEN() : std::string();
}

bool TTarqComboBoxLookUp::DroppedDown() const {
    return view() && view()->isVisible();
}

void TTarqComboBoxLookUp::DoEnter() {
    TTarqComboBox::DoEnter();
    FTarqTagX = TarqCtrlInternal();
    SetModified(false);
}

void TTarqComboBoxLookUp::MarkModifiedBySelection() {
    SetModified(FTarqTagX != GetX());
}

void TTarqComboBoxLookUp::DoExit() {
    // True when the first character is "?". Such a query is not a value, so the present record is
    // loaded back or the text emptied before the checks below.
    if (Text().rfind('?', 0) == 0) {
        if (!TarqCtrlInternal().empty()) {
            ReSet();
        } else {
            SetText("");
        }
    }
    if (AutoLookUp()) {
        ExitLookUp();
    } else {
        SelectItemEqualToText();
        CursorToEnd();
        MarkModifiedBySelection();
    }
    // Must come last, since AutoValidate acts on the modified flag and selection settled above.
    TTarqComboBox::DoExit();
}

void TTarqComboBoxLookUp::ExitLookUp() {
    const std::string text = Text();
    if (text.empty() || IsItem(text)) {
        SelectItemEqualToText();
        CursorToEnd();
        MarkModifiedBySelection();
        return;
    }
    // Emptied first, so that the count after opening the list speaks for this search. One item is
    // accepted and the list closed, several keep the focus here, and none gives a beep.
    Items().Clear();
    CloseList(false);
    if (Items().Count() == 1) {
        CloseList(true);
        CursorToEnd();
        MarkModifiedBySelection();
    } else if (Items().Count() > 0) {
        TakeFocus();  // the user chooses from the list
    } else {
        TarqUserInterface().QuestionBeep();
    }
}

// The lookup box's change is the platform's part alone.
void TTarqComboBoxLookUp::Change() {
    emit Changed();
}

void TTarqComboBoxLookUp::showPopup() {
    // Emitted before the lookup, so connected code can still adjust the lister.
    emit DropDown();
    GuardEvent([this] {
        if (Text().empty()) {
            // An empty text is turned into a "?" query, which lists without a search text.
            SetText("?");
        }
        if (AutoLookUp()) {
            DropDownLookUp();
        }
        // When the lookup left nothing, the record of the present value is fetched, if there is
        // one.
        if (Items().Count() == 0) {
            ReSet();
        }
        if (Items().Count() == 1) {
            setCurrentIndex(0);
        }
    });
    // Opening the platform's list with nothing selected would empty the text.
    const QString text = currentText();
    QComboBox::showPopup();
    if (currentIndex() < 0 && currentText() != text) {
        setEditText(text);
    }
}

void TTarqComboBoxLookUp::AddMoreItem() {
    const int index = Items().AddObject(kMoreItem, nullptr);
    // With sorting on, AddObject puts the line at its place in letter order; the move takes it to
    // the end.
    Items().Move(index, Items().Count() - 1);
}

void TTarqComboBoxLookUp::DropDownLookUp() {
    TTarqLister& lister = *TarqLister();
    const std::string text = Text();
    if (text.find('?') != std::string::npos) {
        // The first part line is set aside during the fetch and put back afterwards, so the query
        // does not change the lister's own setting.
        const std::string part = lister.PartList().Count() > 0 ? lister.PartList()[0] : "";
        lister.PartListLines().Clear();
        SetText("");
        lister.PartListLines().Add(Text());
        GetList();
        lister.PartListLines().Clear();
        if (!part.empty()) {
            lister.PartListLines().Add(part);
        }
        if (lister.More()) {
            AddMoreItem();
        }
        return;
    }
    // A text that already matches an item needs no search. This also keeps a reopened list from
    // being fetched again.
    if (text.empty() || IsItem(text)) {
        return;
    }
    Items().Clear();
    // The finder lives for this call only and takes over the lister's settings, so matches have
    // the same fields and screen as listed records. The box's own finder index and number, when
    // set, go before the lister's index and "*".
    TTarqFinder finder;
    finder.SetName(objectName().toStdString() + "Finder");
    finder.SetDisplayFields(lister.DisplayFields());
    finder.SetFieldNumbers(lister.FieldNumbers());
    finder.SetFileNumber(lister.FileNumber());
    finder.SetIdentifier(lister.Identifier());
    finder.SetIENS(lister.IENS());
    finder.SetCarrowin(lister.Carrowin());
    finder.SetScreen(lister.Screen());
    finder.SetTarqIndex(FTarqFinderIndex.empty() ? lister.TarqIndex() : FTarqFinderIndex);
    finder.SetNumber(FTarqFinderNumber.empty() ? "*" : FTarqFinderNumber);
    finder.SetValue(text);
    if (lister.ListerOptions().count(loReturnWriteIDs)) {
        finder.SetFinderOptions({foReturnWriteIDs});
    }
    finder.GetFinderList(&Items());
    if (!finder.ErrorList().empty()) {
        finder.DisplayErrors();
        return;
    }
    // A partial set of matches is dropped rather than offered, and the present value's record is
    // loaded instead.
    if (finder.More()) {
        Items().Clear();
        UserInterface().MessageBox("Too many matches found.  Please be more specific.", "",
                                   mtWarning, mbOK);
        ReSet();
        return;
    }
    if (finder.Results().Count() > 0) {
        // Handed to the lister because the finder ends with this call; the shared record objects
        // live on.
        lister.Results().Assign(finder.Results());
        setCurrentIndex(0);
    }
}

void TTarqComboBoxLookUp::MoreClicked(int index) {
    TTarqLister& lister = *TarqLister();
    // Removed before the fetch so that it does not stay among the records. If it stood at 20 and
    // new lines are appended, index 20 then names the first of them, which is selected below.
    Items().Delete(index);
    const std::string part = lister.PartList().Count() > 0 ? lister.PartList()[0] : "";
    lister.PartListLines().Clear();
    GetMore();
    setCurrentIndex(index < Items().Count() ? index : -1);
    if (!part.empty()) {
        lister.PartListLines().Add(part);
    }
    if (lister.More()) {
        AddMoreItem();
    }
    // Reopens the list; the selected item's text matches an item, so no new search starts.
    CloseList(false);
}

void TTarqComboBoxLookUp::Click() {
    SelectItemEqualToText();
    CursorToEnd();
    // The flag is settled before Clicked is emitted, so connected code sees the final state.
    MarkModifiedBySelection();
    emit Clicked();
}

void TTarqComboBoxLookUp::keyReleaseEvent(QKeyEvent* event) {
    QComboBox::keyReleaseEvent(event);
    if (AutoLookUp()) {
        GuardEvent([&] { KeyUpLookUp(event->key()); });
    }
}

void TTarqComboBoxLookUp::KeyUpLookUp(int key) {
    const std::string text = Text();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Enter on a text that matches no item starts the search. A single match closes the list
    // again; with none the text is selected, so that the next typing replaces it.
    if (!text.empty() && !IsItem(text) && enter) {
        CloseList(false);
        if (Items().Count() == 1) {
            CloseList(true);
        } else if (Items().Count() == 0 && lineEdit()) {
            lineEdit()->selectAll();
        }
        return;
    }
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Alt:
        case Qt::Key_Tab:
            return;
        default:
            // Keys other than those above close an open list, and the cursor goes to the end so
            // typing can continue.
            if (DroppedDown()) {
                CloseList(true);
                CursorToEnd();
            }
    }
}

}  // namespace kestrine

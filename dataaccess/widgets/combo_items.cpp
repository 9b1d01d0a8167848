/*
 * Presents a combo box as a string list, with the items and their objects stored in the box itself
 * and only the sorting flag kept here. The box is held by reference and must outlive this object.
 * Changes that would disturb the selection or the typed text save them beforehand and restore them
 * while the box's signals are blocked, so its listeners do not see the intermediate states.
 */
#include "dataaccess/widgets/combo_items.h"

#include <QSignalBlocker>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kestrine {

void TComboItems::Check(int index) const {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
}

std::string TComboItems::Strings(int index) const {
    Check(index);
    return FBox.itemText(index).toStdString();
}

TTarqObjectPtr TComboItems::Objects(int index) const {
    Check(index);
    // An item whose data holds no such pointer yields null.
    return FBox.itemData(index).value<TTarqObjectPtr>();
}

int TComboItems::AddObject(const std::string& text, TTarqObjectPtr object) {
    int index = Count();
    if (FSorting) {
        index = 0;
        // Equal texts are passed over, so a new item lands after them: adding "b" to "A", "B", "C"
        // returns index 2.
        while (index < Count() && CompareText(Strings(index), text) <= 0) {
            ++index;
        }
    }
    Insert(index, text, std::move(object));
    return index;
}

// The index is taken literally even when sorting is on; only AddObject looks for the sorted place.
void TComboItems::Insert(int index, const std::string& text, TTarqObjectPtr object) {
    if (index < 0 || index > Count()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
    // The platform's list selects the first item put into an empty list; ours selects nothing
    // until told to, and the text stays as it was.
    const bool noneSelected = FBox.currentIndex() < 0;
    // Must be read before the insertion, since selecting an item replaces the edit text.
    const QString textBefore = FBox.currentText();
    {
        const QSignalBlocker block(FBox);
        FBox.insertItem(index, QString::fromStdString(text),
                        QVariant::fromValue(std::move(object)));
        if (noneSelected && FBox.currentIndex() >= 0) {
            FBox.setCurrentIndex(-1);
            if (FBox.isEditable()) {
                FBox.setEditText(textBefore);
            }
        }
    }
}

void TComboItems::Delete(int index) {
    Check(index);
    FBox.removeItem(index);
}

// The text stays as it was, as the platform's list keeps it when emptied.
void TComboItems::Clear() {
    const QString text = FBox.currentText();
    {
        const QSignalBlocker block(FBox);
        FBox.clear();
        if (FBox.isEditable()) {
            FBox.setEditText(text);
        }
    }
}

void TComboItems::SetSorting(bool sorting) {
    FSorting = sorting;
    if (!sorting || Count() < 2) {
        return;
    }
    struct Item {
        std::string Text;
        TTarqObjectPtr Object;
    };
    std::vector<Item> items;
    for (int i = 0; i < Count(); ++i) {
        items.push_back({Strings(i), Objects(i)});
    }
    // A stable sort keeps items that differ only in letter case in their present order.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return CompareText(a.Text, b.Text) < 0; });
    const QString text = FBox.currentText();
    const int selected = FBox.currentIndex();
    // Indexes change with the sort, so the selected item is remembered by its exact text and its
    // object.
    const std::string selectedText = selected >= 0 ? Strings(selected) : std::string();
    const TTarqObjectPtr selectedObject = selected >= 0 ? Objects(selected) : nullptr;
    const QSignalBlocker block(FBox);
    FBox.clear();
    int reselect = -1;
    for (Item& item : items) {
        // The comparison has to come before the object is moved into the box below. The count at
        // this point is the index the item is about to receive; among identical items the first is
        // taken.
        if (reselect < 0 && selected >= 0 && item.Text == selectedText &&
            item.Object == selectedObject) {
            reselect = FBox.count();
        }
        FBox.addItem(QString::fromStdString(item.Text),
                     QVariant::fromValue(std::move(item.Object)));
    }
    // Set even when it is -1, because the box selects the first item added after being emptied.
    FBox.setCurrentIndex(reselect);
    if (FBox.isEditable()) {
        // Comes last, as changing the current index overwrites the text the user had typed.
        FBox.setEditText(text);
    }
}

}  // namespace kestrine

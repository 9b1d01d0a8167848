/*
 * Keeps a column of radio buttons in a QButtonGroup whose ids are the item indexes.
 */
#include "signon/widgets/radio_group.h"

#include <QVBoxLayout>

namespace kestrine {

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), FButtons(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // The index as id is what lets checkedId() serve directly as ItemIndex.
        FButtons->addButton(button, i);
        layout->addWidget(button);
    }
    layout->addStretch();
    connect(FButtons, &QButtonGroup::idClicked, this, &TRadioGroup::Clicked);
}

void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* button = FButtons->button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while all are cleared.
    FButtons->setExclusive(false);
    for (QAbstractButton* button : FButtons->buttons()) {
        button->setChecked(false);
    }
    FButtons->setExclusive(true);
}

// Gives null for an index outside the items.
QRadioButton* TRadioGroup::Item(int index) const {
    return static_cast<QRadioButton*>(FButtons->button(index));
}

}  // namespace kestrine

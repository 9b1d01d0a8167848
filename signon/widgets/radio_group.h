#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>

namespace kestrine {

// A titled group of radio buttons chosen by index, as the properties window uses them.
class TRadioGroup : public QGroupBox {
    Q_OBJECT

  public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

    // -1 when none is chosen.
    int ItemIndex() const { return FButtons->checkedId(); }
    // An index outside the items chooses none.
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const;

  signals:
    // A click by the user (not SetItemIndex).
    void Clicked(int index);

  private:
    QButtonGroup* FButtons = nullptr;
};

}  // namespace kestrine

#pragma once

#include <QComboBox>
#include <QMetaType>

#include "dataaccess/tarq_strings.h"

Q_DECLARE_METATYPE(kestrine::TTarqObjectPtr)

namespace kestrine {

// The items of a drop-down box as a string list: each item's object rides in its data. With
// sorting on, a new item goes to its place in letter order (case ignored).
class TComboItems : public TTarqStrings {
  public:
    explicit TComboItems(QComboBox& box) : FBox(box) {}

    int Count() const override { return FBox.count(); }
    std::string Strings(int index) const override;
    TTarqObjectPtr Objects(int index) const override;
    int AddObject(const std::string& text, TTarqObjectPtr object) override;
    void Insert(int index, const std::string& text, TTarqObjectPtr object) override;
    void Delete(int index) override;
    void Clear() override;

    bool Sorting() const { return FSorting; }
    // Turning sorting on puts the present items in order.
    void SetSorting(bool sorting);

  private:
    void Check(int index) const;
    QComboBox& FBox;
    bool FSorting = false;
};

}  // namespace kestrine

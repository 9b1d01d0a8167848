#pragma once

#include <QObject>
#include <QTimer>
#include <string>

#include "grid/row_filter.h"

class QLineEdit;

namespace kestrine {

class TResultGrid;

// The filter box over the order grid: the grid shows only the rows holding every word typed.
// The rows' texts are folded once per load, by the first pass (so a Display does not wait for
// a filter nobody may use); a burst of keys makes one pass, after the last of them.
class TOrderFilter : public QObject {
    Q_OBJECT

  public:
    TOrderFilter(TResultGrid& grid, QLineEdit& box);
    // The grid's rows 1 .. count are new: the box's words apply to them.
    void RowsLoaded(int count);
    bool Hiding() const { return FFilter.Hiding(); }
    size_t Shown() const { return FFilter.Shown(); }
    size_t Total() const { return FFilter.Total(); }
    // Runs a pass that the box's last change still waits for.
    void Flush();

  signals:
    void RowsShown();

  private:
    void Apply();
    void Show(std::string_view text);

    TResultGrid& FGrid;
    QLineEdit& FBox;
    TRowFilter FFilter;
    QTimer FPending;
    bool FColMoving = false;
};

}  // namespace kestrine

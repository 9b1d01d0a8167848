#pragma once

class QLabel;

namespace kestrine {

class TResultGrid;

// The line under the order grid: how many orders the grid shows and the sum of their costs, and
// the same for the rows selected.
class TOrderTotals {
  public:
    TOrderTotals(TResultGrid& grid, QLabel& label) : FGrid(grid), FLabel(label) {}
    // The grid's rows 1 .. shown hold orders.
    void Update(int shown);

  private:
    TResultGrid& FGrid;
    QLabel& FLabel;
};

}  // namespace kestrine

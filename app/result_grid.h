#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grid/row_filter.h"
#include "grid/widgets/sort_grid.h"
#include "orders/display_logic.h"

namespace kestrine {

// A result grid: a sortable grid that remembers where the user moved each column and is filled
// from result lines straight into its model.
class TResultGrid : public TSortGrid {
    Q_OBJECT

  public:
    using TSortGrid::TSortGrid;
    TColumnOrder& Order() { return FOrder; }
    // Every cell of rows 1 to the last emptied; the row count stays. Gives back the memory of
    // the reply the rows pointed into, if nothing else does (see TGridModel::ClearRowsTakingText).
    std::string ClearDataRows();
    // Rows 1, 2, ... (those that exist) from the lines, cellsOf giving each line's cells.
    void FillRows(std::span<const std::string_view> lines,
                  const std::function<void(std::string_view, std::vector<std::string>&)>& cellsOf);
    // Rows 1, 2, ... from the lines of an order reply, which the grid takes over (its rows
    // point into it, rows added as needed): column c takes piece pieces[c] of its line, then
    // the date column the text dateOf gives for its piece. The number of lines.
    int FillRows(std::string reply, std::span<const int> pieces,
                 const std::function<const std::string&(std::string_view)>& dateOf);

    // A sort by the column at a position as a heading click gives it (the same column again:
    // the other direction), the second key dropped; and a second key under the first, as a
    // heading clicked with Shift gives it.
    void SortBy(int col);
    void SortThenBy(int col);
    // The data rows the filter selects for the text, the others kept by the filter.
    void ShowRows(TRowFilter& filter, std::string_view text);

  protected:
    void ColumnMoved(int FromIndex, int ToIndex) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    TColumnOrder FOrder;
};

}  // namespace kestrine

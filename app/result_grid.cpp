/*
 * Sorts, clears and fills a grid whose row 0 is the heading and whose data rows start at 1. Sort
 * requests, from calls or heading clicks, set the keys and direction in the shared SortOptions()
 * before the sort runs. Filling, clearing and filtering write to the model directly, so each ends
 * by invalidating the grid.
 */
#include "app/result_grid.h"

#include <QMouseEvent>
#include <algorithm>

namespace kestrine {

void TResultGrid::ColumnMoved(int FromIndex, int ToIndex) {
    // Updated before the base class handles the move, so whatever that runs already finds the
    // column at its new position.
    FOrder.Move(FromIndex, ToIndex);
    // The second key named a position that now holds another column.
    SortOptions().SetSecondaryIndex("");
    TSortGrid::ColumnMoved(FromIndex, ToIndex);
}

void TResultGrid::SortBy(int col) {
    TSortOptions& sort = SortOptions();
    sort.SetSecondaryIndex("");
    // Chosen while SortCol() still names the previous sort: with column 2 ascending, SortBy(2)
    // turns to descending, while SortBy(3) starts ascending.
    sort.SetSortDirection(
        sort.SortCol() == col && sort.SortDirection() == sdAscending ? sdDescending : sdAscending);
    SortColumn(col);
}

void TResultGrid::SortThenBy(int col) {
    if (col == SortOptions().SortCol()) {
        return;
    }
    SortOptions().SetSecondaryIndex(std::to_string(col));
    SortColumn(SortOptions().SortCol());
}

void TResultGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    int col = -1;
    int row = -1;
    MouseToCell(at.x(), at.y(), col, row);
    int edgeCol = -1;
    bool rightEdge = false;
    const bool heading = row == 0 && col >= 0 && event->button() == Qt::LeftButton &&
                         (Options() & goFixedRowClick) &&
                         !NearColumnEdge(at.x(), at.y(), 5, edgeCol, rightEdge);
    if (heading && (event->modifiers() & Qt::ShiftModifier)) {
        // Passes over TSortGrid's handler, since SortThenBy does the sorting for this click and
        // keeps the first key.
        TStringGrid::mouseReleaseEvent(event);
        SortThenBy(col);
        return;
    }
    if (heading) {
        SortOptions().SetSecondaryIndex("");
    }
    TSortGrid::mouseReleaseEvent(event);
}

std::string TResultGrid::ClearDataRows() {
    std::string text = MutableModel().ClearRowsTakingText(1);
    InvalidateGrid();
    return text;
}

void TResultGrid::FillRows(
    std::span<const std::string_view> lines,
    const std::function<void(std::string_view, std::vector<std::string>&)>& cellsOf) {
    std::vector<std::string> cells;
    TGridModel& model = MutableModel();
    // Row 0 is not for lines: with RowCount() 6, ten lines fill rows 1 to 5 and the other five are
    // dropped.
    const int rows = std::min<int>(static_cast<int>(lines.size()), RowCount() - 1);
    for (int i = 0; i < rows; ++i) {
        // The same vector serves every line, so cellsOf finds the previous line's cells in it and
        // must replace them.
        cellsOf(lines[static_cast<std::size_t>(i)], cells);
        model.SetRowCells(i + 1, cells);
    }
    InvalidateGrid();
}

int TResultGrid::FillRows(std::string reply, std::span<const int> pieces,
                          const std::function<const std::string&(std::string_view)>& dateOf) {
    const int rows = SetRowsFromText(1, std::move(reply), pieces, '^');
    TGridModel& model = MutableModel();
    for (int r = 1; r <= rows; ++r) {
        // The piece as it came is in the cell; a date no longer than it is written in its place.
        model.SetCells(kDateColumn, r, dateOf(model.CellView(kDateColumn, r)));
    }
    InvalidateGrid();
    return rows;
}

void TResultGrid::ShowRows(TRowFilter& filter, std::string_view text) {
    std::vector<TGridRow> shown = filter.Select(MutableModel(), text);
    // Needs the selected rows before the next line moves them away.
    SetRowCount(filter.RowCountFor(shown));
    MutableModel().PutRows(1, std::move(shown));
    InvalidateGrid();
}

}  // namespace kestrine

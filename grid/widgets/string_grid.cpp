/*
 * Implements a scrolling grid of text cells on a Qt scroll area. FModel holds the texts, counts
 * and sizes; this class adds the current cell, the selection anchor, the scroll position, painting
 * and input. After a change of size the positions are clamped, the scroll bars recomputed and a
 * repaint requested, and SetLayoutDeferred can hold back the last two until a batch of changes
 * ends. FTopRow and FLeftCol name the first scrolled row and column shown, and the scroll bars
 * hold the same values less the fixed counts. A mouse press picks a state in FMouseState, which
 * the move and release handlers then follow.
 */
#include "grid/widgets/string_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "grid/widgets/grid_accessible.h"

namespace kestrine {

namespace {

constexpr int kSizingZone = 3;
// The pointer has to travel more than this, so at least 5 pixels, before a press on a heading
// counts as dragging the column.
constexpr int kMoveThreshold = 4;

}  // namespace

TStringGrid::TStringGrid(QWidget* parent)
    : QAbstractScrollArea(parent),
      FOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect) {
    InstallGridAccessibility();
    FColor = palette().color(QPalette::Base);
    FFixedColor = palette().color(QPalette::Button);
    FCurrent = FAnchor = QPoint(FixedCols(), FixedRows());
    FTopRow = FixedRows();
    FLeftCol = FixedCols();
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and the sizing cursor
    // would not appear as the pointer passes a column edge.
    viewport()->setMouseTracking(true);
    // The grid scrolls when the thumb is released; SetOptions with goThumbTracking makes it follow
    // the thumb.
    verticalScrollBar()->setTracking(false);
    horizontalScrollBar()->setTracking(false);
    resize(sizeHint());
    // Called from the constructor, this reaches the base ScrollBarsUpdated and not a derived
    // class's override.
    UpdateScrollBars();
}

TStringGrid::~TStringGrid() = default;

void TStringGrid::InvalidateGrid() {
    // Inside an update bracket the whole grid is repainted once when it ends.
    if (FLayoutDeferred) {
        FRepaintPending = true;
        return;
    }
    FRepaintPending = false;
    // This only schedules a paint, so many changes in a row end in one repaint.
    viewport()->update();
}

// ---- size and cells

void TStringGrid::ChangeSize(int oldColCount, int oldRowCount) {
    // The current cell and scroll position have to be valid before the bars are computed from
    // them. SizeChanged comes last, so an override finds the grid settled, and it is called only
    // if a count really changed.
    ClampCurrent();
    UpdateScrollBars();
    InvalidateGrid();
    if (oldColCount != ColCount() || oldRowCount != RowCount()) {
        SizeChanged(oldColCount, oldRowCount);
    }
}

void TStringGrid::SetColCount(int value) {
    int oldCols = ColCount();
    FModel.SetColCount(value);
    ChangeSize(oldCols, RowCount());
}

void TStringGrid::SetRowCount(int value) {
    int oldRows = RowCount();
    FModel.SetRowCount(value);
    ChangeSize(ColCount(), oldRows);
}

void TStringGrid::SetFixedCols(int value) {
    // Setting the same count again must not go on, since ResetPosition would throw away the
    // current cell and the scroll position.
    if (value == FixedCols()) {
        return;
    }
    FModel.SetFixedCols(value);
    ResetPosition();
    UpdateScrollBars();
    InvalidateGrid();
}

void TStringGrid::SetFixedRows(int value) {
    if (value == FixedRows()) {
        return;
    }
    FModel.SetFixedRows(value);
    ResetPosition();
    UpdateScrollBars();
    InvalidateGrid();
}

void TStringGrid::ResetPosition() {
    // New fixed counts start the grid over at its first scrollable cell.
    FCurrent = FAnchor = QPoint(FixedCols(), FixedRows());
    FTopRow = FixedRows();
    FLeftCol = FixedCols();
}

void TStringGrid::ClampCurrent() {
    // The lower bound wins when the bounds cross. With one row that is fixed, lo is 1 and hi is 0,
    // and the current row becomes 1, which is no existing row; std::clamp would be undefined for
    // such bounds.
    auto clamp = [](int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); };
    int lastCol = ColCount() - 1;
    int lastRow = RowCount() - 1;
    FCurrent.setX(clamp(FCurrent.x(), FixedCols(), lastCol));
    FCurrent.setY(clamp(FCurrent.y(), FixedRows(), lastRow));
    FAnchor.setX(clamp(FAnchor.x(), FixedCols(), lastCol));
    FAnchor.setY(clamp(FAnchor.y(), FixedRows(), lastRow));
    FTopRow = clamp(FTopRow, FixedRows(), std::max(FixedRows(), MaxTopRow()));
    FLeftCol = clamp(FLeftCol, FixedCols(), std::max(FixedCols(), MaxLeftCol()));
}

void TStringGrid::SetCells(int ACol, int ARow, std::string_view text) {
    FModel.SetCells(ACol, ARow, text);
    InvalidateGrid();
}

void TStringGrid::SetRowsFromPieces(int firstRow, std::span<const std::string_view> lines,
                                    std::span<const int> pieceOfColumn, char delimiter) {
    // The sign is tested first so that INT_MAX - firstRow cannot overflow, and the size test then
    // keeps the sum below within an int.
    if (firstRow < 0 || lines.size() > static_cast<size_t>(INT_MAX - firstRow)) {
        throw EInvalidGridOperation("Grid index out of range");
    }
    const int needed = firstRow + static_cast<int>(lines.size());
    // The grid grows to hold the lines but never shrinks: 10 lines from row 5 on need 15 rows, and
    // a grid of 20 keeps its 20.
    if (needed > RowCount()) {
        SetRowCount(needed);
    }
    FModel.SetRowsFromPieces(firstRow, lines, pieceOfColumn, delimiter);
    InvalidateGrid();
}

int TStringGrid::SetRowsFromText(int firstRow, std::string text, std::span<const int> pieceOfColumn,
                                 char delimiter) {
    // The model changes the row count itself while it takes in the text, so the old count is noted
    // here and compared afterwards.
    const int oldRows = RowCount();
    const int lines = FModel.SetRowsFromText(firstRow, std::move(text), pieceOfColumn, delimiter);
    if (RowCount() != oldRows) {
        ChangeSize(ColCount(), oldRows);
    }
    InvalidateGrid();
    return lines;
}

void TStringGrid::SetObjects(int ACol, int ARow, void* object) {
    FModel.SetObjects(ACol, ARow, object);
}

void TStringGrid::SetColWidths(int ACol, int width) {
    // An index outside the grid does not take this short cut, so it reaches the model's setter
    // even if the width read for it happens to match.
    if (FModel.ColWidths(ACol) == width && ACol >= 0 && ACol < ColCount()) {
        return;
    }
    FModel.SetColWidths(ACol, width);
    ColWidthsChanged();
}

void TStringGrid::SetRowHeights(int ARow, int height) {
    if (FModel.RowHeights(ARow) == height && ARow >= 0 && ARow < RowCount()) {
        return;
    }
    FModel.SetRowHeights(ARow, height);
    RowHeightsChanged();
}

void TStringGrid::SetDefaultColWidth(int value) {
    FModel.SetDefaultColWidth(value);
    ColWidthsChanged();
}

void TStringGrid::SetDefaultRowHeight(int value) {
    FModel.SetDefaultRowHeight(value);
    RowHeightsChanged();
}

void TStringGrid::SetOptions(TGridOptions value) {
    FOptions = value;
    verticalScrollBar()->setTracking((value & goThumbTracking) != 0);
    horizontalScrollBar()->setTracking((value & goThumbTracking) != 0);
    InvalidateGrid();
}

void TStringGrid::SetDefaultDrawing(bool value) {
    FDefaultDrawing = value;
    InvalidateGrid();
}

void TStringGrid::SetColor(const QColor& value) {
    FColor = value;
    InvalidateGrid();
}

void TStringGrid::SetFixedColor(const QColor& value) {
    FFixedColor = value;
    InvalidateGrid();
}

void TStringGrid::ColWidthsChanged() {
    // Other widths change how many columns fit and so how far the grid can scroll. An override has
    // to call this version, or the bars and the scroll position go stale.
    ClampCurrent();
    UpdateScrollBars();
    InvalidateGrid();
}

void TStringGrid::RowHeightsChanged() {
    ClampCurrent();
    UpdateScrollBars();
    InvalidateGrid();
}

// A hook for derived classes; ChangeSize has done the grid's own work before it calls this.
void TStringGrid::SizeChanged(int, int) {}

void TStringGrid::DeleteRow(int ARow) {
    int oldRows = RowCount();
    FModel.DeleteRow(ARow);
    ChangeSize(ColCount(), oldRows);
}

void TStringGrid::MoveColumn(int FromIndex, int ToIndex) {
    if (FromIndex < 0 || FromIndex >= ColCount() || ToIndex < 0 || ToIndex >= ColCount()) {
        throw EInvalidGridOperation("Grid index out of range");
    }
    ColumnMoved(FromIndex, ToIndex);
}

// Moves the column as well as reporting the move: an override that does not call this version
// leaves the column where it was.
void TStringGrid::ColumnMoved(int FromIndex, int ToIndex) {
    FModel.MoveColumn(FromIndex, ToIndex);
    // Keeps the current cell and the anchor on the columns they were on. Moving column 1 to 3
    // turns 1 into 3, 2 into 1 and 3 into 2; moving 3 to 1 turns 3 into 1, 1 into 2 and 2 into 3.
    auto follow = [&](int c) {
        if (c == FromIndex) {
            return ToIndex;
        }
        if (FromIndex < ToIndex && c > FromIndex && c <= ToIndex) {
            return c - 1;
        }
        if (FromIndex > ToIndex && c >= ToIndex && c < FromIndex) {
            return c + 1;
        }
        return c;
    };
    FCurrent.setX(follow(FCurrent.x()));
    FAnchor.setX(follow(FAnchor.x()));
    InvalidateGrid();
}

// ---- current cell and selection

TGridRect TStringGrid::Selection() const {
    // The anchor and the current cell are opposite corners in either order, since a selection can
    // be drawn upwards or to the left.
    TGridRect r;
    r.Left = std::min(FAnchor.x(), FCurrent.x());
    r.Right = std::max(FAnchor.x(), FCurrent.x());
    r.Top = std::min(FAnchor.y(), FCurrent.y());
    r.Bottom = std::max(FAnchor.y(), FCurrent.y());
    // Row selection widens only the result; the anchor and the current cell keep their own
    // columns.
    if (FOptions & goRowSelect) {
        r.Left = FixedCols();
        r.Right = ColCount() - 1;
    }
    return r;
}

// Puts the anchor at the left top and the current cell at the right bottom. Unlike FocusCell it
// asks no OnSelectCell handler, does not scroll and raises no OnClick.
void TStringGrid::SetSelection(const TGridRect& value) {
    auto inside = [&](int c, int r) {
        return c >= FixedCols() && c < ColCount() && r >= FixedRows() && r < RowCount();
    };
    if (!inside(value.Left, value.Top) || !inside(value.Right, value.Bottom)) {
        throw EInvalidGridOperation("Grid index out of range");
    }
    FAnchor = QPoint(value.Left, value.Top);
    FCurrent = QPoint(value.Right, value.Bottom);
    InvalidateGrid();
}

// The handler can refuse the cell by clearing the flag; without a handler each cell may be
// selected.
bool TStringGrid::SelectCell(int ACol, int ARow) {
    bool canSelect = true;
    if (FOnSelectCell) {
        FOnSelectCell(this, ACol, ARow, canSelect);
    }
    return canSelect;
}

// Makes a cell the current one, for keys, mouse and code alike. A cell outside the scrollable area
// throws before the handler is asked, and a refusal leaves everything as it was.
void TStringGrid::FocusCell(int ACol, int ARow, bool MoveAnchor, bool CheckSelect) {
    if (ACol < FixedCols() || ACol >= ColCount() || ARow < FixedRows() || ARow >= RowCount()) {
        throw EInvalidGridOperation("Grid index out of range");
    }
    if (CheckSelect && !SelectCell(ACol, ARow)) {
        return;
    }
    FCurrent = QPoint(ACol, ARow);
    // Keeping the anchor is what stretches a selection. Without goRangeSelect it follows every
    // time, so the selection stays a single cell.
    if (MoveAnchor || !(FOptions & goRangeSelect)) {
        FAnchor = FCurrent;
    }
    ScrollIntoView(ACol, ARow);
    InvalidateGrid();
    NotifyCurrentCell(*this);
    // OnClick is raised for moves by key and by code too, and last, so that the handler sees the
    // new cell already current and scrolled into view.
    if (FOnClick) {
        FOnClick(this);
    }
}

void TStringGrid::SetCol(int value) {
    FocusCell(value, Row(), true);
}

void TStringGrid::SetRow(int value) {
    FocusCell(Col(), value, true);
}

// ---- geometry

int TStringGrid::ColExtent(int c) const {
    // A negative width hides a column together with its line, while width 0 still takes up the
    // line. With a line of 1, widths 64, 0 and -1 give 65, 1 and 0.
    int w = FModel.ColWidths(c);
    return w < 0 ? 0 : w + GridLineWidth();
}

int TStringGrid::RowExtent(int r) const {
    int h = FModel.RowHeights(r);
    return h < 0 ? 0 : h + GridLineWidth();
}

int TStringGrid::FixedWidth() const {
    int w = 0;
    for (int c = 0; c < FixedCols(); ++c) {
        w += ColExtent(c);
    }
    return w;
}

int TStringGrid::FixedHeight() const {
    int h = 0;
    for (int r = 0; r < FixedRows(); ++r) {
        h += RowExtent(r);
    }
    return h;
}

int TStringGrid::MaxTopRow() const {
    int room = viewport()->height() - FixedHeight();
    // Walks back from the last row while whole rows still fit, so the row after the stop is the
    // highest useful top row. With room for 100, extents of 25 and rows 0 to 10, rows 10 to 7 fit
    // and the result is 7.
    int r = RowCount() - 1;
    int used = 0;
    while (r >= FixedRows() && used + RowExtent(r) <= room) {
        used += RowExtent(r);
        --r;
    }
    // If not even the last row fits, r + 1 lies past the end and the last row is taken. If all
    // rows are fixed, the result is below FixedRows(), which is why callers raise it to that.
    return std::min(RowCount() - 1, std::max(FixedRows(), r + 1));
}

int TStringGrid::MaxLeftCol() const {
    int room = viewport()->width() - FixedWidth();
    int c = ColCount() - 1;
    int used = 0;
    while (c >= FixedCols() && used + ColExtent(c) <= room) {
        used += ColExtent(c);
        --c;
    }
    return std::min(ColCount() - 1, std::max(FixedCols(), c + 1));
}

// Counts the rows that fit completely; a row cut off at the bottom is left out, and hidden rows
// are counted as they come. The result is 0 when the top row is taller than the room.
int TStringGrid::VisibleRowCount() const {
    int room = viewport()->height() - FixedHeight();
    int n = 0;
    int used = 0;
    for (int r = FTopRow; r < RowCount(); ++r) {
        used += RowExtent(r);
        if (used > room) {
            break;
        }
        ++n;
    }
    return n;
}

int TStringGrid::VisibleColCount() const {
    int room = viewport()->width() - FixedWidth();
    int n = 0;
    int used = 0;
    for (int c = FLeftCol; c < ColCount(); ++c) {
        used += ColExtent(c);
        if (used > room) {
            break;
        }
        ++n;
    }
    return n;
}

// Gives the cell's place in the viewport without its grid lines. The rectangle is empty for a cell
// that is outside the grid, scrolled away or hidden, and it is not cropped for a cell that is
// partly in view.
QRect TStringGrid::CellRect(int ACol, int ARow) const {
    if (!FModel.Contains(ACol, ARow)) {
        return {};
    }
    int x = 0;
    if (ACol < FixedCols()) {
        for (int c = 0; c < ACol; ++c) {
            x += ColExtent(c);
        }
    } else {
        if (ACol < FLeftCol) {
            return {};
        }
        x = FixedWidth();
        // Stopping at the viewport's edge keeps the work to the columns in view, however large
        // ACol is; the test at the end then finds x too far right.
        for (int c = FLeftCol; c < ACol && x < viewport()->width(); ++c) {
            x += ColExtent(c);
        }
    }
    int y = 0;
    if (ARow < FixedRows()) {
        for (int r = 0; r < ARow; ++r) {
            y += RowExtent(r);
        }
    } else {
        if (ARow < FTopRow) {
            return {};
        }
        y = FixedHeight();
        for (int r = FTopRow; r < ARow && y < viewport()->height(); ++r) {
            y += RowExtent(r);
        }
    }
    int w = FModel.ColWidths(ACol);
    int h = FModel.RowHeights(ARow);
    if (x >= viewport()->width() || y >= viewport()->height() || w < 0 || h < 0) {
        return {};
    }
    return QRect(x, y, w, h);
}

// Finds the column and the row independently, so one can be -1, for a point beyond the cells,
// while the other is valid. A grid line belongs to the cell before it: with width 64 and a line of
// 1, X 64 is still column 0 and X 65 is column 1. Hidden columns have no extent and are never hit.
void TStringGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) const {
    ACol = -1;
    ARow = -1;
    if (X >= 0) {
        int x = 0;
        int c = 0;
        for (; c < FixedCols(); ++c) {
            x += ColExtent(c);
            if (X < x) {
                ACol = c;
                break;
            }
        }
        if (ACol < 0) {
            // x goes on from the end of the fixed columns, which stay in place while the others
            // scroll beneath FLeftCol.
            for (c = FLeftCol; c < ColCount() && x <= X; ++c) {
                x += ColExtent(c);
                if (X < x) {
                    ACol = c;
                    break;
                }
            }
        }
    }
    if (Y >= 0) {
        int y = 0;
        int r = 0;
        for (; r < FixedRows(); ++r) {
            y += RowExtent(r);
            if (Y < y) {
                ARow = r;
                break;
            }
        }
        if (ARow < 0) {
            for (r = FTopRow; r < RowCount() && y <= Y; ++r) {
                y += RowExtent(r);
                if (Y < y) {
                    ARow = r;
                    break;
                }
            }
        }
    }
}

// Tells whether a point in row 0 is close to either side of its column. ACol is set even when the
// answer is false, but rightEdge is left alone if the point is not in a shown heading. In a column
// so narrow that both sides are near, rightEdge is true.
bool TStringGrid::NearColumnEdge(int X, int Y, int zone, int& ACol, bool& rightEdge) const {
    int c;
    int r;
    MouseToCell(X, Y, c, r);
    ACol = c;
    if (r != 0 || c < 0) {
        return false;
    }
    QRect rect = CellRect(c, 0);
    if (rect.isEmpty()) {
        return false;
    }
    int left = rect.left();
    // Computed from the width because QRect::right() is one less than the edge meant here.
    int right = rect.left() + rect.width();
    rightEdge = std::abs(right - X) <= zone;
    return std::abs(X - left) <= zone || rightEdge;
}

// ---- scrolling

void TStringGrid::SetTopRow(int value) {
    int v = std::max(FixedRows(), std::min(value, std::max(FixedRows(), MaxTopRow())));
    if (v == FTopRow) {
        return;
    }
    FTopRow = v;
    // setValue calls scrollContentsBy at once. While the layout is deferred the bar may still have
    // its old range and cut the value short, and without the flag that shortened value would
    // overwrite FTopRow.
    FSettingScroll = true;
    verticalScrollBar()->setValue(FTopRow - FixedRows());
    FSettingScroll = false;
    InvalidateGrid();
}

void TStringGrid::SetLeftCol(int value) {
    int v = std::max(FixedCols(), std::min(value, std::max(FixedCols(), MaxLeftCol())));
    if (v == FLeftCol) {
        return;
    }
    FLeftCol = v;
    FSettingScroll = true;
    horizontalScrollBar()->setValue(FLeftCol - FixedCols());
    FSettingScroll = false;
    InvalidateGrid();
}

void TStringGrid::ScrollIntoView(int ACol, int ARow) {
    // Fixed rows are in view at every scroll position, so they need no scrolling.
    if (ARow >= FixedRows()) {
        if (ARow < FTopRow) {
            SetTopRow(ARow);
        } else {
            int room = viewport()->height() - FixedHeight();
            int used = 0;
            int r = ARow;
            // Walks back from the wanted row to find the first top row that still shows it whole.
            // With room for 4 equal rows and row 10 wanted, that is row 7: a top row of 5 moves to
            // 7, and one of 8 stays.
            while (r >= FixedRows() && used + RowExtent(r) <= room) {
                used += RowExtent(r);
                --r;
            }
            // A row taller than the room stops the walk at once, and then the row itself becomes
            // the top row.
            int minTop = std::min(ARow, r + 1);
            if (FTopRow < minTop) {
                SetTopRow(minTop);
            }
        }
    }
    if (ACol >= FixedCols()) {
        if (ACol < FLeftCol) {
            SetLeftCol(ACol);
        } else {
            int room = viewport()->width() - FixedWidth();
            int used = 0;
            int c = ACol;
            while (c >= FixedCols() && used + ColExtent(c) <= room) {
                used += ColExtent(c);
                --c;
            }
            int minLeft = std::min(ACol, c + 1);
            if (FLeftCol < minLeft) {
                SetLeftCol(minLeft);
            }
        }
    }
}

void TStringGrid::SetLayoutDeferred(bool value) {
    // The flag has to change first, or the two calls below would only note their work again. It
    // does not count nested brackets: the first false ends the deferral.
    FLayoutDeferred = value;
    if (!value && FLayoutPending) {
        UpdateScrollBars();
    }
    if (!value && FRepaintPending) {
        InvalidateGrid();
    }
}

void TStringGrid::UpdateScrollBars() {
    if (FLayoutDeferred) {
        FLayoutPending = true;
        return;
    }
    FLayoutPending = false;
    // Setting ranges and values can make the bars call scrollContentsBy halfway through, which
    // would overwrite FTopRow and FLeftCol with values not yet final.
    FSettingScroll = true;
    // Bar value 0 stands for the first scrollable row. With one fixed row and a highest top row of
    // 7 the range is 0 to 6, and top row 3 shows as value 2.
    int vmax = std::max(0, MaxTopRow() - FixedRows());
    int hmax = std::max(0, MaxLeftCol() - FixedCols());
    verticalScrollBar()->setRange(0, vmax);
    verticalScrollBar()->setPageStep(std::max(1, VisibleRowCount()));
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, hmax);
    horizontalScrollBar()->setPageStep(std::max(1, VisibleColCount()));
    horizontalScrollBar()->setSingleStep(1);
    // Brings the top row back into range when rows were removed or the viewport grew, before its
    // value goes to the bar.
    FTopRow = std::max(FixedRows(), std::min(FTopRow, FixedRows() + vmax));
    FLeftCol = std::max(FixedCols(), std::min(FLeftCol, FixedCols() + hmax));
    verticalScrollBar()->setValue(FTopRow - FixedRows());
    horizontalScrollBar()->setValue(FLeftCol - FixedCols());
    FSettingScroll = false;
    ScrollBarsUpdated();
}

void TStringGrid::scrollContentsBy(int, int) {
    if (FSettingScroll) {
        return;
    }
    // The distances passed in are ignored: the bars count rows and columns, not pixels, so the
    // position is read from them directly.
    FTopRow = FixedRows() + verticalScrollBar()->value();
    FLeftCol = FixedCols() + horizontalScrollBar()->value();
    InvalidateGrid();
}

void TStringGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The size of the viewport decides how many cells fit, and with it both scroll ranges.
    UpdateScrollBars();
}

// ---- painting

void TStringGrid::DrawCell(int ACol, int ARow, const QRect& ARect, TGridDrawState AState) {
    // FCanvas is set only while paintEvent runs; called at another time, this draws no text and
    // just runs the handler.
    if (FDefaultDrawing && FCanvas) {
        FCanvas->save();
        FCanvas->setClipRect(ARect);
        FCanvas->drawText(ARect.adjusted(2, 2, 0, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          QString::fromUtf8(CellView(ACol, ARow).data(),
                                            static_cast<qsizetype>(CellView(ACol, ARow).size())));
        FCanvas->restore();
    }
    // The handler comes after the default text, so what it draws lies on top. With default drawing
    // off it has the cell to itself.
    if (FOnDrawCell) {
        FOnDrawCell(this, ACol, ARow, ARect, AState);
    }
}

void TStringGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // Lends the local painter to DrawCell for this paint. It is cleared at the end, because the
    // painter is gone once the method returns.
    FCanvas = &painter;
    const int width = viewport()->width();
    const int height = viewport()->height();
    const QPalette pal = palette();
    // Beyond the last row and column the grid shows its own colour, not its window's.
    painter.fillRect(viewport()->rect(), FColor);

    // The fixed columns come first and then those from FLeftCol on, including one cut off at the
    // right edge. The rows are collected in the same way.
    std::vector<int> cols;
    for (int c = 0; c < FixedCols(); ++c) {
        cols.push_back(c);
    }
    int x = FixedWidth();
    for (int c = FLeftCol; c < ColCount() && x < width; ++c) {
        cols.push_back(c);
        x += ColExtent(c);
    }
    std::vector<int> rows;
    for (int r = 0; r < FixedRows(); ++r) {
        rows.push_back(r);
    }
    int y = FixedHeight();
    for (int r = FTopRow; r < RowCount() && y < height; ++r) {
        rows.push_back(r);
        y += RowExtent(r);
    }

    const TGridRect sel = Selection();
    const bool focused = hasFocus();
    const QColor fixedLine = pal.color(QPalette::Dark);
    const QColor cellLine = pal.color(QPalette::Midlight).darker(115);

    int cy = 0;
    for (int r : rows) {
        int h = FModel.RowHeights(r);
        // Hidden rows are skipped without moving cy, which matches RowExtent and keeps the painted
        // places equal to those of CellRect and MouseToCell.
        if (h < 0) {
            continue;
        }
        int cx = 0;
        for (int c : cols) {
            int w = FModel.ColWidths(c);
            if (w < 0) {
                continue;
            }
            QRect rect(cx, cy, w, h);
            bool fixed = c < FixedCols() || r < FixedRows();
            TGridDrawState state = 0;
            if (fixed) {
                state |= gdFixed;
            } else {
                bool isCurrent = c == FCurrent.x() && r == FCurrent.y();
                // The focused state needs both the current cell and the widget's keyboard focus,
                // so it goes away when another widget takes the focus.
                if (focused && isCurrent) {
                    state |= gdFocused;
                }
                if (c >= sel.Left && c <= sel.Right && r >= sel.Top && r <= sel.Bottom) {
                    state |= gdSelected;
                }
            }
            // The focused cell shows the focus rectangle instead of the highlight.
            const bool highlighted =
                (state & gdSelected) &&
                (!(state & gdFocused) || (FOptions & (goDrawFocusSelected | goRowSelect)));
            QColor brush = fixed ? FFixedColor : FColor;
            QColor text = pal.color(QPalette::Text);
            if (highlighted) {
                brush = pal.color(QPalette::Highlight);
                text = pal.color(QPalette::HighlightedText);
            }
            // Brush, pen and font are set again for each cell, since the lines and frames of the
            // cell before have changed the pen and perhaps the brush. DrawCell and its handler
            // start with the cell's own colours.
            painter.setBrush(brush);
            painter.setPen(text);
            painter.setFont(font());
            if (FDefaultDrawing) {
                painter.fillRect(rect, brush);
            }
            DrawCell(c, r, rect, state);
            if (FDefaultDrawing && fixed) {
                // A light top and left with a darker bottom and right make the fixed cells look
                // raised.
                painter.setPen(pal.color(QPalette::Light));
                painter.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
                painter.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom());
                painter.setPen(pal.color(QPalette::Mid));
                painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
                painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
            }
            if (FDefaultDrawing && (state & gdFocused) && !(FOptions & goRowSelect)) {
                painter.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
                painter.setBrush(Qt::NoBrush);
                // drawRect with a pen of one pixel reaches one pixel further right and down than
                // its rectangle, so it is made smaller to stay inside the cell.
                painter.drawRect(rect.adjusted(0, 0, -1, -1));
            }
            // Grid lines to the right of and below the cell.
            bool vertical = (FOptions & (fixed ? goFixedVertLine : goVertLine)) != 0;
            bool horizontal = (FOptions & (fixed ? goFixedHorzLine : goHorzLine)) != 0;
            painter.setPen(fixed ? fixedLine : cellLine);
            if (vertical) {
                // Drawn at cx + w, just outside the cell's rectangle, in the space that the step
                // to the next column leaves for the line.
                painter.drawLine(cx + w, cy, cx + w, cy + h);
            }
            if (horizontal) {
                painter.drawLine(cx, cy + h, cx + w, cy + h);
            }
            cx += w + GridLineWidth();
        }
        cy += h + GridLineWidth();
    }
    FCanvas = nullptr;
}

// ---- mouse and keys

int TStringGrid::ColumnSizingAt(int X, int Y) const {
    if (!(FOptions & goColSizing)) {
        return -1;
    }
    int c;
    int r;
    MouseToCell(X, Y, c, r);
    // Columns are sized from the fixed rows only; with no fixed rows there is no place to take
    // hold of an edge.
    if (r < 0 || r >= FixedRows()) {
        return -1;
    }
    // The column whose right line is nearest within the zone.
    int x = 0;
    // Adds up x from call to call, so the columns have to be checked from left to right, and the
    // first hit is returned. A column 64 wide at the left end is caught from X 61 to 67, although
    // the last pixels already belong to its neighbour.
    auto check = [&](int col) {
        int w = FModel.ColWidths(col);
        if (w < 0) {
            return false;
        }
        x += w;
        bool hit = std::abs(X - x) <= kSizingZone;
        x += GridLineWidth();
        return hit;
    };
    for (int col = 0; col < FixedCols(); ++col) {
        if (check(col)) {
            return col;
        }
    }
    for (int col = FLeftCol; col < ColCount() && x <= viewport()->width(); ++col) {
        if (check(col)) {
            return col;
        }
    }
    return -1;
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    int X = event->position().toPoint().x();
    int Y = event->position().toPoint().y();
    // Sizing is tested before the cell is looked up, because its zone reaches into the next
    // heading, where a press could otherwise start moving that column.
    int sizing = ColumnSizingAt(X, Y);
    if (sizing >= 0) {
        FMouseState = TMouseState::ColSizing;
        FMouseCol = sizing;
        // The left edge is kept for the whole drag; the new width is the pointer's distance from
        // it.
        FSizingLeft = CellRect(sizing, 0).left();
        return;
    }
    int c;
    int r;
    MouseToCell(X, Y, c, r);
    if (c < 0 || r < 0) {
        return;
    }
    // A press on a fixed cell never changes the current cell. In a fixed row it can begin to move
    // a column, but not one of the fixed columns.
    if (r < FixedRows() || c < FixedCols()) {
        if ((FOptions & goColMoving) && r < FixedRows() && c >= FixedCols()) {
            FMouseState = TMouseState::ColMoving;
            FMouseCol = c;
            FPressX = X;
        }
        return;
    }
    // With Shift the anchor stays, so the selection stretches from it to the pressed cell.
    bool extend = (event->modifiers() & Qt::ShiftModifier) && (FOptions & goRangeSelect);
    FocusCell(c, r, !extend);
    if (FOptions & goRangeSelect) {
        FMouseState = TMouseState::Selecting;
    }
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
    int X = event->position().toPoint().x();
    int Y = event->position().toPoint().y();
    switch (FMouseState) {
        case TMouseState::ColSizing:
            // A width of at least 1 keeps a drag beyond the left edge from making the width zero
            // or negative, which would hide the column. With the left edge at 100, X 160 gives 60
            // and X 90 gives 1.
            SetColWidths(FMouseCol, std::max(1, X - FSizingLeft));
            return;
        case TMouseState::Selecting: {
            int c;
            int r;
            MouseToCell(X, Y, c, r);
            // Goes on only when the pointer enters another scrollable cell; otherwise each small
            // movement would ask the select handler and raise OnClick again. Points beyond the
            // cells give -1 and are ignored.
            if (c >= FixedCols() && r >= FixedRows() && (c != Col() || r != Row())) {
                FocusCell(c, r, false);
            }
            return;
        }
        case TMouseState::ColMoving:
            if (std::abs(X - FPressX) > kMoveThreshold) {
                viewport()->setCursor(Qt::SizeHorCursor);
            }
            return;
        case TMouseState::None:
            break;
    }
    viewport()->setCursor(ColumnSizingAt(X, Y) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    TMouseState state = FMouseState;
    // The state is cleared before any column is moved, so the drag is over even if the move
    // throws.
    FMouseState = TMouseState::None;
    if (state == TMouseState::ColMoving) {
        viewport()->setCursor(Qt::ArrowCursor);
        int X = event->position().toPoint().x();
        if (std::abs(X - FPressX) > kMoveThreshold) {
            int c;
            int r;
            // With fixed rows the height of the release does not matter: Y is taken as 0, so a
            // column can be dropped anywhere below or above a heading. A drop past the last column
            // or on a fixed one moves nothing.
            MouseToCell(X, FixedHeight() > 0 ? 0 : event->position().toPoint().y(), c, r);
            if (c >= FixedCols() && c != FMouseCol) {
                MoveColumn(FMouseCol, c);
            }
        }
    }
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this event in place of the second press, so without passing it on a fast second
    // click would not act on the cell.
    mousePressEvent(event);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    int c = Col();
    int r = Row();
    // At least one row, so that the page keys still move when not a single row fits completely.
    int page = std::max(1, VisibleRowCount());
    bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Up:
            --r;
            break;
        case Qt::Key_Down:
            ++r;
            break;
        case Qt::Key_Left:
            --c;
            break;
        case Qt::Key_Right:
            ++c;
            break;
        case Qt::Key_PageUp:
            r -= page;
            break;
        case Qt::Key_PageDown:
            r += page;
            break;
        case Qt::Key_Home:
            if (ctrl) {
                r = FixedRows();
            }
            c = FixedCols();
            break;
        case Qt::Key_End:
            if (ctrl) {
                r = RowCount() - 1;
            }
            c = ColCount() - 1;
            break;
        default:
            // Keys the grid does not use go to the base class, so that they can pass on to the
            // parent widget.
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    // Steps past an edge stop at it: ten rows down from row 95 in a grid of 100 rows gives row 99.
    c = std::max(FixedCols(), std::min(c, ColCount() - 1));
    r = std::max(FixedRows(), std::min(r, RowCount() - 1));
    // A key that leads nowhere new ends here, without asking the select handler or raising
    // OnClick.
    if (c != Col() || r != Row()) {
        bool extend = (event->modifiers() & Qt::ShiftModifier) && (FOptions & goRangeSelect);
        FocusCell(c, r, !extend);
    }
}

void TStringGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The focus rectangle and the highlight of the current cell depend on hasFocus(), so both
    // gaining and losing the focus need a repaint.
    InvalidateGrid();
}

void TStringGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    InvalidateGrid();
}

}  // namespace kestrine

#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "grid/grid_model.h"
#include "grid/grid_types.h"

class QPainter;

namespace kestrine {

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TSelectCellEvent = std::function<void(QObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TDrawCellEvent = std::function<void(QObject* Sender, int ACol, int ARow, const QRect& Rect,
                                          TGridDrawState State)>;

// A grid of text cells with fixed rows and columns at the top and left, scrolled by whole
// rows and columns. Only the cells in view are painted, so the row count costs nothing on
// screen. Subclasses take over the painting of a cell and the reactions to the user.
class TStringGrid : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    const TGridModel& Model() const { return FModel; }

    int ColCount() const { return FModel.ColCount(); }
    void SetColCount(int value);
    int RowCount() const { return FModel.RowCount(); }
    void SetRowCount(int value);
    int FixedCols() const { return FModel.FixedCols(); }
    void SetFixedCols(int value);
    int FixedRows() const { return FModel.FixedRows(); }
    void SetFixedRows(int value);

    std::string Cells(int ACol, int ARow) const { return FModel.Cells(ACol, ARow); }
    std::string_view CellView(int ACol, int ARow) const { return FModel.CellView(ACol, ARow); }
    void SetCells(int ACol, int ARow, std::string_view text);
    // Fills rows firstRow, firstRow + 1, ... from result lines, one pass over each line: column
    // c takes piece pieceOfColumn[c] (numbered from 1) of the line split at delimiter, the same
    // text that SetCells(c, row, GetPiece(line, delimiter, piece)) writes; a piece below 1 or
    // past the line's last, and every column past the list, is empty. Rows are added as needed,
    // never removed; the rows' texts are replaced and their objects kept. The lines may be
    // views into a reply's text.
    void SetRowsFromPieces(int firstRow, std::span<const std::string_view> lines,
                           std::span<const int> pieceOfColumn, char delimiter = '^');
    // The same from a reply's whole text, taken over instead of copied (the rows point into it):
    // split into result lines as ForEachResultLine splits them, rows added as needed, never
    // removed. Returns the number of lines.
    int SetRowsFromText(int firstRow, std::string text, std::span<const int> pieceOfColumn,
                        char delimiter = '^');
    void* Objects(int ACol, int ARow) const { return FModel.Objects(ACol, ARow); }
    void SetObjects(int ACol, int ARow, void* object);

    int ColWidths(int ACol) const { return FModel.ColWidths(ACol); }
    void SetColWidths(int ACol, int width);
    int RowHeights(int ARow) const { return FModel.RowHeights(ARow); }
    void SetRowHeights(int ARow, int height);
    int DefaultColWidth() const { return FModel.DefaultColWidth(); }
    void SetDefaultColWidth(int value);
    int DefaultRowHeight() const { return FModel.DefaultRowHeight(); }
    void SetDefaultRowHeight(int value);
    int GridLineWidth() const { return 1; }

    TGridOptions Options() const { return FOptions; }
    void SetOptions(TGridOptions value);
    bool DefaultDrawing() const { return FDefaultDrawing; }
    void SetDefaultDrawing(bool value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);
    QColor FixedColor() const { return FFixedColor; }
    void SetFixedColor(const QColor& value);

    // The current cell; setting it checks the cell may be selected and brings it into view.
    int Col() const { return FCurrent.x(); }
    void SetCol(int value);
    int Row() const { return FCurrent.y(); }
    void SetRow(int value);
    TGridRect Selection() const;
    void SetSelection(const TGridRect& value);
    int TopRow() const { return FTopRow; }
    void SetTopRow(int value);
    int LeftCol() const { return FLeftCol; }
    void SetLeftCol(int value);
    // Scrollable rows and columns wholly in view.
    int VisibleRowCount() const;
    int VisibleColCount() const;

    // The cell's rectangle in the viewport; empty when it is out of view.
    QRect CellRect(int ACol, int ARow) const;
    // The cell under a viewport point; -1 where there is none.
    void MouseToCell(int X, int Y, int& ACol, int& ARow) const;
    // Moves a column the way the user's drag does.
    void MoveColumn(int FromIndex, int ToIndex);

    const TSelectCellEvent& OnSelectCell() const { return FOnSelectCell; }
    void SetOnSelectCell(TSelectCellEvent value) { FOnSelectCell = std::move(value); }
    const TDrawCellEvent& OnDrawCell() const { return FOnDrawCell; }
    void SetOnDrawCell(TDrawCellEvent value) { FOnDrawCell = std::move(value); }
    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent value) { FOnClick = std::move(value); }

    QSize sizeHint() const override { return QSize(320, 120); }

  protected:
    TGridModel& MutableModel() { return FModel; }
    // The painter while a cell is painted, else null.
    QPainter* Canvas() const { return FCanvas; }

    virtual void DrawCell(int ACol, int ARow, const QRect& ARect, TGridDrawState AState);
    virtual bool SelectCell(int ACol, int ARow);
    virtual void ColumnMoved(int FromIndex, int ToIndex);
    virtual void ColWidthsChanged();
    virtual void RowHeightsChanged();
    virtual void SizeChanged(int OldColCount, int OldRowCount);
    // Called after the scroll bars' ranges were set.
    virtual void ScrollBarsUpdated() {}

    // Removes a row (the last row of a one-row grid is emptied instead).
    void DeleteRow(int ARow);
    // Makes (ACol, ARow) the current cell; the anchor follows unless a range is extended.
    // Throws EInvalidGridOperation for a fixed cell or one outside the grid. The cell is first
    // offered to SelectCell unless the caller has done so.
    void FocusCell(int ACol, int ARow, bool MoveAnchor, bool CheckSelect = true);
    void ScrollIntoView(int ACol, int ARow);
    void UpdateScrollBars();
    // While deferred, scroll bar updates wait until the deferral ends (a bulk load would
    // otherwise recompute them at every row).
    void SetLayoutDeferred(bool value);
    // Whether a viewport point lies in the header row within `zone` pixels of the left or
    // right edge of its column.
    bool NearColumnEdge(int X, int Y, int zone, int& ACol, bool& rightEdge) const;
    void InvalidateGrid();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    enum class TMouseState { None, Selecting, ColSizing, ColMoving };

    int ColExtent(int c) const;
    int RowExtent(int r) const;
    int FixedWidth() const;
    int FixedHeight() const;
    int MaxTopRow() const;
    int MaxLeftCol() const;
    void ClampCurrent();
    void ResetPosition();
    void ChangeSize(int oldColCount, int oldRowCount);
    int ColumnSizingAt(int X, int Y) const;

    TGridModel FModel;
    TGridOptions FOptions;
    bool FDefaultDrawing = true;
    QColor FColor;
    QColor FFixedColor;
    QPoint FCurrent;
    QPoint FAnchor;
    int FTopRow = 1;
    int FLeftCol = 1;
    bool FSettingScroll = false;
    bool FLayoutDeferred = false;
    bool FLayoutPending = false;
    bool FRepaintPending = false;
    QPainter* FCanvas = nullptr;
    TMouseState FMouseState = TMouseState::None;
    int FMouseCol = -1;
    int FPressX = 0;
    int FSizingLeft = 0;
    TSelectCellEvent FOnSelectCell;
    TDrawCellEvent FOnDrawCell;
    TNotifyEvent FOnClick;
};

}  // namespace kestrine

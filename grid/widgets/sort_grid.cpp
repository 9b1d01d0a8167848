/*
 * Adds sorting by column, loading of rows from comma text, fitted column widths and formatted cell
 * drawing to the string grid. A header click, or a size change when that option is on, leads to
 * SortColumn, which reorders the model's rows inside an update bracket. Bulk changes use the same
 * bracket, which holds back painting, layout and sorting on size changes until it closes. Drawing
 * and width fitting both take their fonts from CellFormat, so its handler shapes both. Row 0 is
 * the heading; sorting and fitting take row 1 as the first data row, however many rows are fixed.
 */
#include "grid/widgets/sort_grid.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <set>

#include "grid/comma_text.h"
#include "grid/sorting.h"
#include "grid/widgets/locale_text.h"
#include "grid/widgets/text_width.h"

namespace kestrine {

namespace {

// Distances in pixels from a header border: within the wider zone a release does not sort, and
// within the narrower one a double click fits a column.
constexpr int kHeaderBorderZone = 5;
constexpr int kAutoSizeZone = 3;
constexpr int kPrefetchRows = 4;  // rows ahead of a pass over every row

QString Text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Lines drawn as the pen moves: the end point itself is left for the next line.
void LineTo(QPainter& p, int x1, int y1, int x2, int y2) {
    // The signs of the direction, each -1, 0 or 1. A line from x 4 to 15 is drawn up to 14, and
    // one from 15 to 4 down to 5.
    int dx = (x2 > x1) - (x2 < x1);
    int dy = (y2 > y1) - (y2 < y1);
    if (x1 == x2 && y1 == y2) {
        return;
    }
    p.drawLine(x1, y1, x2 - dx, y2 - dy);
}

// Opens an update bracket for the length of a scope, closing it on an exception too.
class TUpdateScope {
  public:
    explicit TUpdateScope(TSortGrid& grid) : FGrid(grid) { FGrid.BeginUpdate(); }
    ~TUpdateScope() { FGrid.EndUpdate(); }
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

  private:
    TSortGrid& FGrid;
};

}  // namespace

// Marks the cut with two dots. A single character is returned whole, and shortening stops at
// three, so the result can still be wider than the room; the caller has to clip it.
QString ShortenHeaderText(const QString& text, int room, const QFontMetrics& metrics) {
    if (metrics.horizontalAdvance(text) <= room) {
        return text;
    }
    // By code points, so a character outside the basic plane is never cut in two.
    QList<uint> chars = text.toUcs4();
    if (chars.size() < 2) {
        return text;
    }
    auto toText = [&]() {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()),
                                 chars.size());
    };
    chars[chars.size() - 1] = '.';
    chars[chars.size() - 2] = '.';
    QString t = toText();
    // Each round drops the last dot and turns the character before the remaining one into a dot:
    // "Header" goes through "Head..", "Hea.." and "He.." to "H..".
    while (metrics.horizontalAdvance(t) > room && chars.size() > 3) {
        chars.removeLast();
        chars[chars.size() - 2] = '.';
        t = toText();
    }
    return t;
}

TSortGrid::TSortGrid(QWidget* parent) : TStringGrid(parent) {
    SetFixedCols(0);
    // mouseReleaseEvent sorts on a click in a fixed row only while this option is set.
    SetOptions(Options() | goFixedRowClick);
}

TSortGrid::~TSortGrid() = default;

void TSortGrid::SetAlignmentHorz(TAlignment value) {
    FAlignmentHorz = value;
    InvalidateGrid();
}

void TSortGrid::SetAlignmentVert(TVertAlignment value) {
    FAlignmentVert = value;
    InvalidateGrid();
}

void TSortGrid::SetBevelStyle(TCellBevelStyle value) {
    FBevelStyle = value;
    InvalidateGrid();
}

void TSortGrid::SetProportionalScrollBars(bool value) {
    FProportionalScrollBars = value;
    UpdateScrollBars();
}

// ---- update bracket

void TSortGrid::BeginUpdate() {
    // Brackets are not counted, but the value from before the outermost one is kept.
    if (!FNowUpdating) {
        FOldUpdateSize = FSortOptions.UpdateOnSizeChange();
    }
    FNowUpdating = true;
    // Qt stacks override cursors, so a repeated BeginUpdate must not push a second one that
    // EndUpdate would leave behind.
    if (!FCursorSet) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        FCursorSet = true;
    }
    setUpdatesEnabled(false);
    SetLayoutDeferred(true);
    setEnabled(false);
    if (FOnBeginUpdate) {
        FOnBeginUpdate(this);
    }
    FExtGridState = gsLoading;
    // SizeChanged asks this option before it sorts, so rows and columns added inside the bracket
    // do not start a sort each time.
    FSortOptions.SetUpdateOnSizeChange(false);
}

void TSortGrid::EndUpdate() {
    InvalidateGrid();
    SetLayoutDeferred(false);
    setUpdatesEnabled(true);
    // Qt drops update requests made while updates are disabled, so the repaint is asked for again
    // now that they are on.
    InvalidateGrid();
    setEnabled(true);
    // The flag keeps an EndUpdate without a matching BeginUpdate from removing a cursor set
    // elsewhere.
    if (FCursorSet) {
        QGuiApplication::restoreOverrideCursor();
        FCursorSet = false;
    }
    // The first EndUpdate closes the bracket however many BeginUpdate calls came before it. The
    // flag and the sort option change back only after the layout is released, so a size change
    // reported during that step neither sorts nor moves the current cell.
    FNowUpdating = false;
    FSortOptions.SetUpdateOnSizeChange(FOldUpdateSize);
    FExtGridState = gsNormal;
    if (FOnEndUpdate) {
        FOnEndUpdate(this);
    }
}

// ---- sorting

void TSortGrid::SortColumn(int ACol) {
    FExtGridState = gsSorting;
    // Puts the state back on each way out, the early return and exceptions included.
    struct TNormalOnExit {
        TSortGrid* Grid;
        ~TNormalOnExit() { Grid->FExtGridState = gsNormal; }
    } normalOnExit{this};

    if (!FSortOptions.CanSort()) {
        return;
    }
    // Drawing reads this column to place the arrow, and the next header click reads it to choose
    // the direction.
    FSortOptions.SetSortCol(ACol);
    FSorting = true;
    BeginUpdate();
    try {
        if (FOnBeginSort) {
            FOnBeginSort(this, ACol);
        }
        std::set<int> remembered;
        if (FSortOptions.KeepSelection()) {
            TGridRect sel = Selection();
            for (int r = sel.Top; r <= sel.Bottom; ++r) {
                // These are row numbers from before the sort; they are looked up in the sort's
                // result further down.
                remembered.insert(r);
            }
        }
        // The column asked for is the first key and is not repeated: with ACol 0 and a secondary
        // index of "2,0,1", the keys are 0, 2, 1.
        std::vector<int> keys{ACol};
        for (const std::string& entry : SplitCommaText(FSortOptions.SecondaryIndex())) {
            int32_t col = 0;
            if (!TCellTextReader::ReadInt(entry, col)) {
                // Thrown before any row has moved; the handler below closes the bracket and passes
                // the error on.
                throw EConvertError("'" + entry + "' is not a valid integer value");
            }
            if (col != ACol) {
                keys.push_back(col);
            }
        }

        // Each pass keeps a pointer to this reader, so it has to live until SortModelRows returns.
        const TCellTextReader reader =
            FCellDates ? TCellTextReader(*FCellDates) : TLocaleTextReader(locale());
        // Gives the settings for one key column. A style chosen by the handler or detected from
        // the texts is stored in the options, so it is also what the next key or sort starts from.
        // The handler takes precedence, and detection runs only without one.
        auto passFor = [&](int K, const TSortKeys& texts) {
            if (FOnGetSortStyle) {
                TSortStyle style = FSortOptions.SortStyle();
                FOnGetSortStyle(this, K, style);
                FSortOptions.SetSortStyle(style);
            } else if (FSortOptions.SortStyle() == ssAutomatic) {
                FSortOptions.SetSortStyle(DetectSortStyle(texts.Texts(), reader));
            }
            TSortPassOptions pass;
            pass.Style = FSortOptions.SortStyle();
            pass.Direction = FSortOptions.SortDirection();
            pass.CaseSensitive = FSortOptions.SortCaseSensitive();
            pass.Custom = &FSortOptions.SortCustom();
            pass.Reader = &reader;
            pass.UnreadFirst = FCellDates != nullptr;
            return pass;
        };
        // Entry i is the old row number of the data now in row i + 1. With order {3, 1, 2}, the
        // former row 3 is now row 1; the handler gets {2, 0, 1}, counted from the first data row.
        const std::vector<int32_t> order = SortModelRows(MutableModel(), 1, keys, passFor);
        if (FOnRowsSorted) {
            std::vector<int32_t> places(order);
            for (int32_t& place : places) {
                place -= 1;
            }
            FOnRowsSorted(this, places);
        }
        if (FSortOptions.KeepSelection()) {
            // The selection follows its topmost row's data; data sorted into a fixed row
            // cannot be selected, so the first data row takes the selection then.
            for (size_t i = 0; i < order.size(); ++i) {
                // With one fixed row, order {3, 1, 2} and old rows 1 and 2 selected, the first
                // match is at i = 1, so row 2 becomes current.
                if (remembered.count(order[i])) {
                    SetRow(std::max(static_cast<int>(i) + 1, FixedRows()));
                    break;
                }
            }
        }
        FSorting = false;
        // A custom comparison lasts for one sort, failed or not, and must be set again before the
        // next. It can be cleared only after SortModelRows, since the passes point to it.
        FSortOptions.SetSortCustom(nullptr);
        if (FOnEndSort) {
            FOnEndSort(this, ACol);
        }
    } catch (...) {
        FSorting = false;
        FSortOptions.SetSortCustom(nullptr);
        // Without this the grid would stay disabled under a wait cursor after a failed sort.
        EndUpdate();
        throw;
    }
    EndUpdate();
    // Qt takes the focus from a widget that is disabled, as BeginUpdate does, so it is asked for
    // again once the grid is enabled.
    setFocus();
}

// ---- rows

void TSortGrid::AddRowsByStrings(const std::vector<std::string>& Items) {
    TUpdateScope scope(*this);
    const int startRows = RowCount();
    std::vector<std::string> values;
    for (const std::string& item : Items) {
        SplitCommaText(item, values);
        // Columns are only added here; a string with fewer values than the grid has columns does
        // not narrow it.
        if (static_cast<int>(values.size()) > ColCount()) {
            SetColCount(static_cast<int>(values.size()));
        }
        // The last row is overwritten, then a fresh one is added for the next string. With 2 rows
        // and 3 strings, rows 1 to 3 are filled, the count reaches 5 and is cut back to 2 - 1 + 3
        // = 4.
        MutableModel().SetRowCells(RowCount() - 1, values);
        SetRowCount(RowCount() + 1);
    }
    // Rows are written from the last row on, so a one-row grid ends with one row per string.
    if (!Items.empty()) {
        SetRowCount(startRows - 1 + static_cast<int>(Items.size()));
    }
    AutoSizeColumns(false);
}

void TSortGrid::AssignRowsByStrings(const std::vector<std::string>& Items) {
    // Kept before the grid shrinks to one row, from which the first string fills row 0 as the
    // heading. Afterwards at least one row stays unfixed: with 2 fixed rows and 2 strings, one
    // fixed row remains.
    int fixedRows = FixedRows();
    SetRowCount(1);
    AddRowsByStrings(Items);
    SetFixedRows(std::min(fixedRows, RowCount() - 1));
}

void TSortGrid::Clear() {
    TUpdateScope scope(*this);
    // Row 0 keeps its headings. Row 1 has to be emptied because it survives the cut to two rows.
    for (int r = 1; r < RowCount(); ++r) {
        MutableModel().ClearRow(r);
    }
    SetRowCount(2);
    // With more fixed rows, row 1 is itself fixed and cannot take the current cell.
    if (FixedRows() <= 1) {
        FocusCell(std::max(Col(), FixedCols()), 1, true);
    }
    AutoSizeColumns(true);
}

void TSortGrid::DeleteRow(int ARow) {
    // Keeps a heading and one data row: with two rows, row 1 is emptied whatever ARow says, and
    // with one row nothing changes. The handler is told in each case, with the index as it was
    // passed.
    if (RowCount() < 3) {
        if (RowCount() == 2) {
            MutableModel().ClearRow(1);
            InvalidateGrid();
        }
    } else {
        TStringGrid::DeleteRow(ARow);
    }
    if (FOnRowDelete) {
        FOnRowDelete(this, ARow);
    }
}

void TSortGrid::MoveTo(int ACol, int ARow, bool MakeVisible) {
    ACol = std::max(0, std::min(ACol, ColCount() - 1));
    if (ARow < 1) {
        ARow = 1;
    }
    // The upper bound is applied last, so in a grid with a single row the target is row 0, not 1.
    if (ARow > RowCount() - 1) {
        ARow = RowCount() - 1;
    }
    if (!SelectCell(ACol, ARow)) {
        return;
    }
    bool redraw = updatesEnabled();
    setUpdatesEnabled(false);
    // Restores the earlier setting rather than simply turning updates on, so a move inside an
    // update bracket does not start painting early; it also works when FocusCell throws.
    struct TRedraw {
        TSortGrid* Grid;
        bool On;
        ~TRedraw() { Grid->setUpdatesEnabled(On); }
    } restore{this, redraw};
    FocusCell(ACol, ARow, true, false);
    InvalidateGrid();
    if (MakeVisible) {
        FocusColRow(ACol, ARow);
    }
}

void TSortGrid::FocusColRow(int ACol, int ARow) {
    ACol = std::max(0, std::min(ACol, ColCount() - 1));
    if (ARow < 1) {
        ARow = 1;
    }
    if (ARow > RowCount() - 1) {
        ARow = RowCount() - 1;
    }
    // Scrolls one column at a time, because the number of visible columns changes with their
    // widths. The loop ends if the grid refuses to scroll further, which would otherwise repeat
    // forever.
    while (ACol >= LeftCol() + VisibleColCount() && LeftCol() < ColCount() - 1) {
        int before = LeftCol();
        SetLeftCol(LeftCol() + 1);
        if (LeftCol() == before) {
            break;
        }
    }
    // A column left of the view becomes the left column.
    if (ACol < LeftCol() && ACol >= FixedCols()) {
        SetLeftCol(ACol);
    }
    // The top row that brings the last rows into view. With 100 rows and 20 visible it is 80: row
    // 90 gives top row 80, while row 50 gives 49, leaving one row of context above it.
    int v = std::max(1, RowCount() - VisibleRowCount());
    if (v < ARow) {
        SetTopRow(v);
    } else {
        SetTopRow(ARow < 2 ? 1 : ARow - 1);
    }
}

// ---- size changes and columns

void TSortGrid::SizeChanged(int OldColCount, int OldRowCount) {
    TStringGrid::SizeChanged(OldColCount, OldRowCount);
    ScrollBarsUpdated();
    // The sort cannot call itself through here, since BeginUpdate switches this option off until
    // the bracket closes.
    if (FSortOptions.UpdateOnSizeChange()) {
        SortColumn(FSortOptions.SortCol());
    }
    // Inside a bracket the current cell stays where it is; otherwise each added row would send it
    // back to the first data cell.
    if (!FNowUpdating) {
        try {
            MoveTo(0, 1, true);
        } catch (const std::exception&) {
            // The first data cell may not be selectable; the grid stays as it is.
        }
    }
    if (FOnSizeChanged) {
        FOnSizeChanged(this, OldColCount, OldRowCount);
    }
}

void TSortGrid::ColumnMoved(int FromIndex, int ToIndex) {
    int s = FSortOptions.SortCol();
    // The sort column follows its data without a new sort. With sort column 2, moving column 4 to
    // 1 makes it 3, and moving column 0 to 3 makes it 1.
    if (FromIndex == s) {
        s = ToIndex;
    } else if (ToIndex <= s && s <= FromIndex) {
        s = s + 1;
    } else if (FromIndex <= s && s <= ToIndex) {
        s = s - 1;
    }
    FSortOptions.SetSortCol(s);
    TStringGrid::ColumnMoved(FromIndex, ToIndex);
}

void TSortGrid::ColWidthsChanged() {
    TStringGrid::ColWidthsChanged();
    if (FOnColumnWidthsChanged) {
        FOnColumnWidthsChanged(this);
    }
    ScrollBarsUpdated();
}

void TSortGrid::RowHeightsChanged() {
    TStringGrid::RowHeightsChanged();
    if (FOnRowHeightsChanged) {
        FOnRowHeightsChanged(this);
    }
    ScrollBarsUpdated();
}

void TSortGrid::ScrollBarsUpdated() {
    if (!FProportionalScrollBars) {
        return;
    }
    QScrollBar* v = verticalScrollBar();
    // A bar with nothing to scroll keeps its page step.
    if (v->maximum() > v->minimum()) {
        double range = v->maximum() - v->minimum();
        // The visible share of the rows, scaled to the bar's range. With 100 rows, 20 visible and
        // a range of 0 to 79, it is 21 / 100 * 80 = 16.8, rounded to 17.
        double page = (VisibleRowCount() + 1.0) / RowCount() * (range + 1);
        v->setPageStep(std::max(1, static_cast<int>(std::lround(page))));
    }
    QScrollBar* h = horizontalScrollBar();
    if (h->maximum() > h->minimum()) {
        double range = h->maximum() - h->minimum();
        double page = static_cast<double>(VisibleColCount()) / ColCount() * (range + 1);
        h->setPageStep(std::max(1, static_cast<int>(std::lround(page))));
    }
}

void TSortGrid::StretchLastColumn() {
    int visible = VisibleColCount();
    // Applies only when the visible columns reach the last one; otherwise that column keeps its
    // width.
    if (LeftCol() + visible != ColCount()) {
        return;
    }
    // The columns on screen and their grid lines fill the client area exactly.
    int used = 0;
    int columns = 0;
    for (int c = 0; c < FixedCols(); ++c) {
        // A width of -1 counts as zero, so it does not take a pixel off the sum.
        used += std::max(0, ColWidths(c));
        ++columns;
    }
    for (int c = LeftCol(); c < ColCount() - 1; ++c) {
        used += std::max(0, ColWidths(c));
        ++columns;
    }
    ++columns;
    // With a viewport of 400, a fixed column of 50, others of 100 and 120 and grid lines of 1, the
    // last column gets 400 - 270 - 4 = 126.
    int width = viewport()->width() - used - columns * GridLineWidth();
    if (width > 0) {
        SetColWidths(ColCount() - 1, width);
    }
    InvalidateGrid();
}

void TSortGrid::resizeEvent(QResizeEvent* event) {
    TStringGrid::resizeEvent(event);
    StretchLastColumn();
    ScrollBarsUpdated();
}

// ---- mouse

void TSortGrid::mousePressEvent(QMouseEvent* event) {
    TStringGrid::mousePressEvent(event);
    int c;
    int r;
    QPoint p = event->position().toPoint();
    MouseToCell(p.x(), p.y(), c, r);
    // A release sorts only in the column where the button went down, so a press dragged to another
    // heading does nothing.
    FMouseDownCol = c;
}

void TSortGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    TStringGrid::mouseDoubleClickEvent(event);
    QPoint p = event->position().toPoint();
    int c;
    int r;
    MouseToCell(p.x(), p.y(), c, r);
    // Qt sends a double click in place of the second press, so the column is noted here too.
    FMouseDownCol = c;
    int col;
    bool rightEdge;
    if (event->button() != Qt::LeftButton || r != 0 ||
        !NearColumnEdge(p.x(), p.y(), kHeaderBorderZone, col, rightEdge)) {
        return;
    }
    QRect rect = CellRect(c, 0);
    int right = rect.left() + rect.width();
    // Just right of a border the mouse is already in column c, though the column to fit is the one
    // before. With c starting at 100 and a line of 1, that column ends at 99, so a double click at
    // 101 fits c - 1.
    int leftNeighbourRight = rect.left() - GridLineWidth();
    if (std::abs(p.x() - right) <= kAutoSizeZone) {
        AutoSizeCol(c, true);
        // Read and cleared by the release that follows, which would otherwise sort.
        FAutoSizedByDoubleClick = true;
    } else if (c > 0 && std::abs(p.x() - leftNeighbourRight) <= kAutoSizeZone) {
        AutoSizeCol(c - 1, true);
        FAutoSizedByDoubleClick = true;
    }
}

void TSortGrid::mouseReleaseEvent(QMouseEvent* event) {
    QPoint p = event->position().toPoint();
    int c;
    int r;
    // Looked up before the base class handles the release, so a layout change made there does not
    // alter which cell was hit.
    MouseToCell(p.x(), p.y(), c, r);
    TStringGrid::mouseReleaseEvent(event);
    // The release that ends a double click which fitted a column is no header click, though
    // the border it was on has moved away from under the mouse.
    if (FAutoSizedByDoubleClick) {
        FAutoSizedByDoubleClick = false;
        return;
    }
    int col;
    bool rightEdge;
    if (r == 0 && NearColumnEdge(p.x(), p.y(), kHeaderBorderZone, col, rightEdge)) {
        return;
    }
    if (c != FMouseDownCol || c < 0 || r < 0) {
        return;
    }
    bool headerClick = r < FixedRows() && (Options() & goFixedRowClick);
    bool fixedColClick = c < FixedCols() && (Options() & goFixedColClick);
    if (!headerClick && !fixedColClick) {
        return;
    }
    // A click on the column already sorted ascending turns it round; another column starts
    // ascending. The right button gives descending in either case.
    TSortDirection direction =
        (FSortOptions.SortDirection() == sdAscending && FSortOptions.SortCol() == c) ? sdDescending
                                                                                     : sdAscending;
    if (event->button() == Qt::RightButton) {
        direction = sdDescending;
    }
    FSortOptions.SetSortDirection(direction);
    SortColumn(c);
}

// ---- drawing

TFormatOptions TSortGrid::CellFormat(int ACol, int ARow, TGridDrawState State) {
    TFormatOptions f;
    QPainter* canvas = Canvas();
    // Without a canvas the widget's own font and colours stand in, so a format can be had outside
    // painting as well.
    f.Font = canvas ? canvas->font() : font();
    f.FontColor = canvas ? canvas->pen().color() : palette().color(QPalette::Text);
    f.Brush = canvas ? canvas->brush() : QBrush(Color());
    f.AlignmentHorz = FAlignmentHorz;
    f.AlignmentVert = FAlignmentVert;
    f.Bevel.Style = FBevelStyle;
    switch (FBevelStyle) {
        case cbRaised:
            f.Bevel.UpperLeftColor = palette().color(QPalette::Light);
            f.Bevel.LowerRightColor = palette().color(QPalette::Dark);
            break;
        case cbLowered:
            f.Bevel.UpperLeftColor = palette().color(QPalette::Dark);
            f.Bevel.LowerRightColor = palette().color(QPalette::Light);
            break;
        case cbNone:
            f.Bevel.UpperLeftColor = f.Bevel.LowerRightColor = palette().color(QPalette::Base);
            break;
    }
    // The handler runs last and can override everything set above. ColumnFit asks for formats too,
    // so a handler must not take the call to mean that a cell is being painted.
    if (FOnGetCellFormat) {
        FOnGetCellFormat(this, ACol, ARow, State, f);
    }
    return f;
}

void TSortGrid::DrawCell(int ACol, int ARow, const QRect& ARect, TGridDrawState AState) {
    QPainter* canvas = Canvas();
    if (canvas) {
        TFormatOptions f = CellFormat(ACol, ARow, AState);
        QPainter& p = *canvas;
        p.setFont(f.Font);
        QFontMetrics fm(f.Font, viewport());
        QString t = Text(CellView(ACol, ARow));
        const int w = ARect.width();
        const int h = ARect.height();
        const int tw = fm.horizontalAdvance(t);
        const int th = fm.height();
        // Text keeps 2 pixels from the left edge by default. In a cell 100 wide, a text of 40
        // starts at 58 when right justified and at 30 when centred.
        int hOffset = 2;
        if (f.AlignmentHorz == taRightJustify) {
            hOffset = w - tw - 2;
        } else if (f.AlignmentHorz == taCenter) {
            hOffset = (w - tw) / 2;
        }
        int vOffset = 2;
        if (f.AlignmentVert == taBottomJustify) {
            vOffset = h - th - 3;
        } else if (f.AlignmentVert == taMiddle) {
            vOffset = (h - th) / 2;
        }
        const int left = ARect.left();
        const int top = ARect.top();
        // One past the last pixel, unlike QRect::right(), which suits LineTo leaving out its end
        // point.
        const int right = left + w;
        const int bottom = top + h;
        // Fills the background as well as drawing the text. A text wider than its cell can start
        // left of it, so the box is widened by that offset and the clip does the cutting.
        auto textOut = [&](int x, int y, const QString& text) {
            p.save();
            p.setClipRect(ARect);
            p.fillRect(ARect, f.Brush);
            p.setPen(f.FontColor);
            p.drawText(QRect(x, y, std::max(w, tw) + std::abs(x - left) + 1, th),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
            p.restore();
        };
        if (ARow != 0) {
            textOut(left + hOffset, top + vOffset, t);
        } else {
            const bool sorted = ACol == FSortOptions.SortCol() && FSortOptions.CanSort();
            // A sorted heading gives up 20 pixels to the arrow, and its text starts 19 further
            // right: a column of 100 leaves 80 for the text, against 99 without an arrow.
            int room = ColWidths(ACol) - (sorted ? 20 : 1);
            if (tw > room) {
                t = ShortenHeaderText(t, room, fm);
            }
            if (sorted) {
                textOut(left + hOffset + 19, top + vOffset + 2, t);
                if (DefaultDrawing() && !t.isEmpty()) {
                    const QColor shadow = palette().color(QPalette::Dark);
                    const QColor highlight = palette().color(QPalette::Light);
                    // Centres an arrow 11 pixels high: with h = 21, m is 5. Ascending is drawn
                    // with its flat side on top and its tip down, descending the other way round.
                    const int m = (h - 11) / 2;
                    p.save();
                    if (FSortOptions.SortDirection() == sdAscending) {
                        p.setPen(shadow);
                        LineTo(p, left + 4, top + m, left + 15, top + m);
                        LineTo(p, left + 15, top + m, left + 9, bottom - m);
                        p.setPen(highlight);
                        LineTo(p, left + 9, bottom - m, left + 4, top + m);
                    } else {
                        p.setPen(highlight);
                        LineTo(p, left + 9, top + m, left + 4, bottom - m);
                        LineTo(p, left + 4, bottom - m, left + 15, bottom - m);
                        p.setPen(shadow);
                        LineTo(p, left + 15, bottom - m, left + 9, top + m);
                    }
                    p.restore();
                }
            } else {
                textOut(left + hOffset, top + vOffset + 2, t);
            }
        }
        if (ARow >= 1 && ACol >= 0 && f.Bevel.Style != cbNone) {
            const bool vertical = Options() & goFixedVertLine;
            const bool horizontal = Options() & goFixedHorzLine;
            p.save();
            // The upper left colour is drawn second, so it wins the two corner pixels that both
            // pairs of lines cross.
            p.setPen(f.Bevel.LowerRightColor);
            if (vertical) {
                LineTo(p, right - 1, top, right - 1, bottom);
            }
            if (horizontal) {
                LineTo(p, left, bottom - 1, right, bottom - 1);
            }
            p.setPen(f.Bevel.UpperLeftColor);
            if (vertical) {
                LineTo(p, left, top, left, bottom);
            }
            if (horizontal) {
                LineTo(p, left, top, right, top);
            }
            p.restore();
        }
    }
    // Called after the cell is finished, so whatever the handler draws lies on top.
    if (OnDrawCell()) {
        OnDrawCell()(this, ACol, ARow, ARect, AState);
    }
}

// ---- column widths

TTextWidths& TSortGrid::WidthsFor(const QFont& font) {
    for (auto& w : FWidths) {
        if (w->Font() == font) {
            return *w;
        }
    }
    // Each entry is allocated on its own, so references handed out earlier stay valid when the
    // vector grows.
    FWidths.push_back(std::make_unique<TTextWidths>(font));
    return *FWidths.back();
}

void TSortGrid::TrimWidthCache() {
    // Only between fittings: a fitting holds on to the measures of its fonts.
    if (FWidths.size() > 16) {
        FWidths.clear();
    }
}

TSortGrid::TColumnFit TSortGrid::ColumnFit(int ACol) {
    // The header is measured in the header's format, the data rows in the first data row's.
    TGridDrawState headerState = FixedRows() > 0 ? TGridDrawState{gdFixed} : TGridDrawState{0};
    QFont headerFont = CellFormat(ACol, 0, headerState).Font;
    // A grid with a single row has no data row, so row 0 stands in for it.
    int dataRow = RowCount() > 1 ? 1 : 0;
    TGridDrawState dataState = dataRow < FixedRows() ? TGridDrawState{gdFixed} : TGridDrawState{0};
    QFont dataFont = CellFormat(ACol, dataRow, dataState).Font;
    TColumnFit fit;
    // Both pointers are borrowed from FWidths and hold only until TrimWidthCache empties it, so a
    // fit must not be kept for later.
    fit.Header = &WidthsFor(headerFont);
    fit.Data = &WidthsFor(dataFont);
    return fit;
}

void TSortGrid::ApplyColumnFit(int ACol, const TColumnFit& fit, int dataWidth) {
    const bool sortCol = ACol == FSortOptions.SortCol();
    // For the sort column, a header of 40 becomes 52, beats data of 50 and grows by 11 to 63; an
    // "X" of 8 makes it 71. Any other column with those texts gets 50 + 8 = 58. With no text at
    // all it gets the width of "xx", so it never closes up.
    int header = fit.Header->Width(CellView(ACol, 0));
    if (sortCol && FSortOptions.CanSort()) {
        header += 12;
    }
    int w = std::max(header, dataWidth);
    if (sortCol) {
        w += 11;
    }
    SetColWidths(ACol, w > 0 ? w + fit.Data->Width("X") : fit.Data->Width("xx"));
}

void TSortGrid::AutoSizeCol(int ACol, bool AlwaysSize) {
    if (ACol < 0 || ACol >= ColCount()) {
        throw EInvalidGridOperation("Grid index out of range");
    }
    // A column set to -1 keeps that width unless the caller insists.
    if (ColWidths(ACol) == -1 && !AlwaysSize) {
        return;
    }
    // Must come before ColumnFit, whose result points into the cache.
    TrimWidthCache();
    TColumnFit fit = ColumnFit(ACol);
    TWidestTexts widest(*fit.Data);
    for (int r = 1; r < RowCount(); ++r) {
        widest.Add(CellView(ACol, r));
    }
    ApplyColumnFit(ACol, fit, widest.MaxWidth());
}

std::vector<int> TSortGrid::WidestData(const std::vector<int>& cols,
                                       const std::vector<TColumnFit>& fits) {
    // Every column from one pass over the rows: each row's texts are read once.
    std::vector<TWidestTexts> widest;
    // cols and fits run in parallel, and the widths come back in the same order.
    widest.reserve(cols.size());
    for (const TColumnFit& fit : fits) {
        widest.emplace_back(*fit.Data);
    }
    const int rows = RowCount();
    for (int r = 1; r < rows; ++r) {
        // The rows' texts lie far apart in memory: the next ones are asked for ahead.
        if (r + kPrefetchRows < rows) {
            Model().Row(r + kPrefetchRows).Prefetch();
        }
        const TGridRow& row = Model().Row(r);
        for (size_t i = 0; i < cols.size(); ++i) {
            widest[i].Add(row.Cell(cols[i]));
        }
    }
    std::vector<int> widths;
    widths.reserve(cols.size());
    for (TWidestTexts& w : widest) {
        widths.push_back(w.MaxWidth());
    }
    return widths;
}

void TSortGrid::AutoSizeColumns(bool AlwaysSize) {
    // The bracket keeps the many width changes from laying out and painting the grid one by one.
    TUpdateScope scope(*this);
    TrimWidthCache();
    std::vector<int> cols;
    std::vector<TColumnFit> fits;
    for (int c = 0; c < ColCount(); ++c) {
        if (ColWidths(c) == -1 && !AlwaysSize) {
            continue;
        }
        cols.push_back(c);
        fits.push_back(ColumnFit(c));
    }
    // All columns are measured before the first width is set.
    const std::vector<int> widths = WidestData(cols, fits);
    for (size_t i = 0; i < cols.size(); ++i) {
        ApplyColumnFit(cols[i], fits[i], widths[i]);
    }
}

// Only widens, and goes by the data alone: headings are not measured, and columns set to -1 are
// left out. It opens no update bracket of its own.
void TSortGrid::WidenColumnsToData() {
    TrimWidthCache();
    std::vector<int> cols;
    std::vector<TColumnFit> fits;
    for (int c = 0; c < ColCount(); ++c) {
        if (ColWidths(c) != -1) {
            cols.push_back(c);
            fits.push_back(ColumnFit(c));
        }
    }
    const std::vector<int> widths = WidestData(cols, fits);
    for (size_t i = 0; i < cols.size(); ++i) {
        // The room of an "X" beside the text, as a fitted column has.
        const int needed = widths[i] > 0 ? widths[i] + fits[i].Data->Width("X") : 0;
        if (needed > ColWidths(cols[i])) {
            SetColWidths(cols[i], needed);
        }
    }
}

}  // namespace kestrine

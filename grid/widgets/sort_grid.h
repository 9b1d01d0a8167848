#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "grid/csv_writer.h"
#include "grid/sort_options.h"
#include "grid/widgets/grid_platform.h"
#include "grid/widgets/string_grid.h"

class QFontMetrics;
class QImage;
class QPaintDevice;
class QPrinter;

namespace kestrine {

class TTextWidths;

struct TCellBevel {
    TCellBevelStyle Style = cbNone;
    QColor UpperLeftColor;
    QColor LowerRightColor;
};

// The format of one cell while it is drawn or measured.
struct TFormatOptions {
    QBrush Brush;
    QFont Font;
    QColor FontColor;
    TAlignment AlignmentHorz = taLeftJustify;
    TVertAlignment AlignmentVert = taTopJustify;
    TCellBevel Bevel;
};

using TSortEvent = std::function<void(QObject* Sender, int& Col)>;
using TGetSortStyleEvent = std::function<void(QObject* Sender, int Col, TSortStyle& SortStyle)>;
// After a sort: order[i] is the data row, numbered from 0 as before the sort, now at place i.
using TRowsSortedEvent = std::function<void(QObject* Sender, std::span<const int32_t> Order)>;
using TUpdateGridEvent = std::function<void(QObject* Sender, int ARow)>;
using TSizeChangedEvent = std::function<void(QObject* Sender, int OldColCount, int OldRowCount)>;
using TFormatDrawCellEvent = std::function<void(
    QObject* Sender, int Col, int Row, TGridDrawState State, TFormatOptions& FormatOptions)>;

// Shortens a header text that is wider than `room`: it ends in two full stops and keeps at
// least three characters; a single character stays as it is.
QString ShortenHeaderText(const QString& text, int room, const QFontMetrics& metrics);

// The font a grid's cells are printed in: its screen font scaled by the layout's dots per screen
// pixel (an integer), so that a text takes as much of its printed column as of its column on the
// screen, whatever the printer's resolution rounds that to.
QFont PrintedFont(const QFont& font, const QPaintDevice& screen, const QPaintDevice& printer,
                  int scale);

// The sortable grid: row 0 is the header row and rows 1 to RowCount-1 are the data rows.
// The rows sort in place by a key column and further key columns, by a click on the
// header or by SortColumn; the grid fits its columns to their texts, writes CSV files,
// prints and previews pages.
class TSortGrid : public TStringGrid {
    Q_OBJECT

  public:
    explicit TSortGrid(QWidget* parent = nullptr);
    ~TSortGrid() override;

    TSortOptions& SortOptions() { return FSortOptions; }
    const TSortOptions& SortOptions() const { return FSortOptions; }
    TPrintOptions& PrintOptions() { return FPrintOptions; }
    const TPrintOptions& PrintOptions() const { return FPrintOptions; }

    bool Sorting() const { return FSorting; }
    bool Loading() const { return FExtGridState == gsLoading; }
    void SetLoading(bool value) { FExtGridState = value ? gsLoading : gsNormal; }
    TExtGridState ExtGridState() const { return FExtGridState; }

    TAlignment AlignmentHorz() const { return FAlignmentHorz; }
    void SetAlignmentHorz(TAlignment value);
    TVertAlignment AlignmentVert() const { return FAlignmentVert; }
    void SetAlignmentVert(TVertAlignment value);
    TCellBevelStyle BevelStyle() const { return FBevelStyle; }
    void SetBevelStyle(TCellBevelStyle value);
    bool ProportionalScrollBars() const { return FProportionalScrollBars; }
    void SetProportionalScrollBars(bool value);

    // ---- sorting and rows
    void SortColumn(int ACol);
    // The typed styles read the cells' numbers as machines write them and their dates as
    // `dates` writes them (not owned, read at every sort), and cells that do not read sort
    // before those that do; with nullptr (at first) they read as the grid's locale writes.
    void SetCellDates(const TDateForm* dates) { FCellDates = dates; }
    void BeginUpdate();
    void EndUpdate();
    // Replaces the grid by one row per string, each split as comma text.
    void AssignRowsByStrings(const std::vector<std::string>& Items);
    // Writes one row per string from the last row on.
    void AddRowsByStrings(const std::vector<std::string>& Items);
    // Empties every data row and leaves one.
    void Clear();
    void DeleteRow(int ARow);
    void MoveTo(int ACol, int ARow, bool MakeVisible);
    void FocusColRow(int ACol, int ARow);

    // ---- drawing and sizing
    TFormatOptions CellFormat(int ACol, int ARow, TGridDrawState State);
    void AutoSizeCol(int ACol, bool AlwaysSize);
    void AutoSizeColumns(bool AlwaysSize);
    // Widens each shown column whose data texts (rows 1 on) do not fit it, measured as a fitted
    // column measures them; no column gets narrower, the headings are not measured.
    void WidenColumnsToData();

    // ---- output
    void SaveToCSV(const std::string& FileName);
    // The same with the cells as given: guarded for a file that a spreadsheet opens, and
    // beginning with a UTF-8 byte-order mark when asked.
    void SaveToCSV(const std::string& FileName, TCsvCells Cells, bool ByteOrderMark = false);
    // Runs Write, which writes the file; a failure is shown as SaveToCSV shows its own.
    void SaveToFile(const std::string& FileName, const std::function<void()>& Write);
    void Print();
    void PrintWithSetup();
    // Draws page PreviewPage of the layout of all data rows; a null image is first made the
    // size of the page in screen pixels.
    void PrintPreview(QImage& Image);
    int PageCount();
    // The printer the grid prints on; the grid's own unless one is set (not owned).
    QPrinter& Printer();
    void SetPrinter(QPrinter* printer) { FPrinter = printer; }
    TGridPlatform& Platform() const { return FPlatform ? *FPlatform : TGridPlatform::Desktop(); }
    void SetPlatform(TGridPlatform* platform) { FPlatform = platform; }

    // ---- events
    const TNotifyEvent& OnBeginUpdate() const { return FOnBeginUpdate; }
    void SetOnBeginUpdate(TNotifyEvent value) { FOnBeginUpdate = std::move(value); }
    const TNotifyEvent& OnEndUpdate() const { return FOnEndUpdate; }
    void SetOnEndUpdate(TNotifyEvent value) { FOnEndUpdate = std::move(value); }
    const TSortEvent& OnBeginSort() const { return FOnBeginSort; }
    void SetOnBeginSort(TSortEvent value) { FOnBeginSort = std::move(value); }
    const TSortEvent& OnEndSort() const { return FOnEndSort; }
    void SetOnEndSort(TSortEvent value) { FOnEndSort = std::move(value); }
    const TRowsSortedEvent& OnRowsSorted() const { return FOnRowsSorted; }
    void SetOnRowsSorted(TRowsSortedEvent value) { FOnRowsSorted = std::move(value); }
    const TGetSortStyleEvent& OnGetSortStyle() const { return FOnGetSortStyle; }
    void SetOnGetSortStyle(TGetSortStyleEvent value) { FOnGetSortStyle = std::move(value); }
    const TFormatDrawCellEvent& OnGetCellFormat() const { return FOnGetCellFormat; }
    void SetOnGetCellFormat(TFormatDrawCellEvent value) { FOnGetCellFormat = std::move(value); }
    const TNotifyEvent& OnRowHeightsChanged() const { return FOnRowHeightsChanged; }
    void SetOnRowHeightsChanged(TNotifyEvent value) { FOnRowHeightsChanged = std::move(value); }
    const TNotifyEvent& OnColumnWidthsChanged() const { return FOnColumnWidthsChanged; }
    void SetOnColumnWidthsChanged(TNotifyEvent value) { FOnColumnWidthsChanged = std::move(value); }
    const TUpdateGridEvent& OnRowDelete() const { return FOnRowDelete; }
    void SetOnRowDelete(TUpdateGridEvent value) { FOnRowDelete = std::move(value); }
    const TSizeChangedEvent& OnSizeChanged() const { return FOnSizeChanged; }
    void SetOnSizeChanged(TSizeChangedEvent value) { FOnSizeChanged = std::move(value); }

  protected:
    void DrawCell(int ACol, int ARow, const QRect& ARect, TGridDrawState AState) override;
    void ColumnMoved(int FromIndex, int ToIndex) override;
    void ColWidthsChanged() override;
    void RowHeightsChanged() override;
    void SizeChanged(int OldColCount, int OldRowCount) override;
    void ScrollBarsUpdated() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    enum class TLayoutMode { Print, Preview, Count };

    void RunPageLayout(TLayoutMode mode, QPainter* target, int64_t fromRow, int64_t toRow);
    void PrintRows(int64_t fromRow, int64_t toRow);
    void StretchLastColumn();
    struct TColumnFit {
        TTextWidths* Header = nullptr;
        TTextWidths* Data = nullptr;
    };
    TTextWidths& WidthsFor(const QFont& font);
    void TrimWidthCache();
    TColumnFit ColumnFit(int ACol);
    void ApplyColumnFit(int ACol, const TColumnFit& fit, int dataWidth);
    // The widest data text of each of the columns, in their fits' data fonts.
    std::vector<int> WidestData(const std::vector<int>& cols, const std::vector<TColumnFit>& fits);

    TSortOptions FSortOptions;
    TPrintOptions FPrintOptions;
    uint32_t fPageCount = 0;
    bool FNowUpdating = false;
    bool FSorting = false;
    bool FOldUpdateSize = false;
    bool FCursorSet = false;
    TAlignment FAlignmentHorz = taLeftJustify;
    TVertAlignment FAlignmentVert = taTopJustify;
    TCellBevelStyle FBevelStyle = cbNone;
    bool FProportionalScrollBars = false;
    int FMouseDownCol = -1;
    bool FAutoSizedByDoubleClick = false;
    TExtGridState FExtGridState = gsNormal;
    QPrinter* FPrinter = nullptr;
    std::unique_ptr<QPrinter> FOwnPrinter;
    TGridPlatform* FPlatform = nullptr;
    const TDateForm* FCellDates = nullptr;
    std::vector<std::unique_ptr<TTextWidths>> FWidths;

    TNotifyEvent FOnBeginUpdate;
    TNotifyEvent FOnEndUpdate;
    TSortEvent FOnBeginSort;
    TSortEvent FOnEndSort;
    TGetSortStyleEvent FOnGetSortStyle;
    TRowsSortedEvent FOnRowsSorted;
    TFormatDrawCellEvent FOnGetCellFormat;
    TNotifyEvent FOnRowHeightsChanged;
    TNotifyEvent FOnColumnWidthsChanged;
    TUpdateGridEvent FOnRowDelete;
    TSizeChangedEvent FOnSizeChanged;
};

}  // namespace kestrine

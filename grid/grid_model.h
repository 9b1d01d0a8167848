#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

// Row layout. A grid row (TGridRow) holds its cells in one of two ways, and these hold at every
// moment a row can be seen:
//
// - In a block of its own (loaded_ empty): data_ is null for a row with no room, else it holds
//   room_.cap.cells end offsets, then room_.cap.text bytes of text room. The offsets take two
//   bytes each while room_.cap.text <= 0xFFFF, else four. cells_ <= room_.cap.cells; the end of
//   cell c is offset c, cell 0 beginning at 0 and cell c at the end of cell c - 1, so the ends
//   never fall and the last is textSize_ <= room_.cap.text. A row loaded whole is sized
//   exactly; a row written cell by cell keeps room to grow, so a cell set is a copy into place.
// - In a reply's text (loaded_ set, TGridModel::SetRowsFromText): data_ is the row's line in
//   loaded_->Text, at most 0xFFFE bytes, the text taken over instead of copied. room_.starts is
//   its Pieces + 1 starts, in one of loaded_->Starts's blocks: one byte each for a line of at
//   most 0xFE bytes (the low bit of room_.starts set), else two at an even address. Entry k is
//   where piece k + 1 begins in the line and entry k + 1 less one where it ends, so the
//   entries never fall; pieces past the line's last begin one past its end. Column c shows the
//   piece whose start is entry loaded_->StartOfColumn[c], -1 for an empty column; no two
//   columns share a piece, so a cell set in place changes one column only. A cell set that
//   fits in the cell's room writes in place; any other change moves the row into a block of
//   its own first. loaded_->Holds counts the rows pointing into the text (and the load while it
//   runs): the text lives while any row points into it.
//
// Cells past cells_ are empty, and objects_ (null while no cell has an object) is apart from
// both.

// A reply's text taken over by a grid model, with the starts of the rows loaded from it (see
// "Row layout" above). A grid model and its rows are used by one thread at a time.
struct TLoadedText {
    std::string Text;
    std::vector<int32_t> StartOfColumn;
    int32_t Pieces = 0;
    std::vector<std::unique_ptr<uint16_t[]>> Starts;  // many rows' starts to a block
    size_t Holds = 0;                                 // counted by TLoadedTextHold alone
};

// A counted hold on a TLoadedText: each row pointing into it and the load while it runs hold
// one; the last to let go deletes it. As small as a pointer, as a grid has many rows.
class TLoadedTextHold {
  public:
    TLoadedTextHold() = default;
    explicit TLoadedTextHold(TLoadedText* loaded) noexcept : loaded_(loaded) {
        if (loaded_ != nullptr) {
            ++loaded_->Holds;
        }
    }
    TLoadedTextHold(const TLoadedTextHold& other) noexcept : TLoadedTextHold(other.loaded_) {}
    TLoadedTextHold(TLoadedTextHold&& other) noexcept : loaded_(other.loaded_) {
        other.loaded_ = nullptr;
    }
    TLoadedTextHold& operator=(TLoadedTextHold other) noexcept {
        std::swap(loaded_, other.loaded_);
        return *this;
    }
    ~TLoadedTextHold() { Reset(); }

    void Reset() noexcept {
        if (loaded_ != nullptr && --loaded_->Holds == 0) {
            delete loaded_;
        }
        loaded_ = nullptr;
    }
    TLoadedText* get() const { return loaded_; }
    TLoadedText* operator->() const { return loaded_; }
    bool operator==(std::nullptr_t) const { return loaded_ == nullptr; }

  private:
    TLoadedText* loaded_ = nullptr;
};

// The cells of one grid row: a block of its own, or its line in a reply's text (see "Row
// layout" above).
class TGridRow {
  public:
    TGridRow() = default;
    TGridRow(TGridRow&& other) noexcept { Take(other); }
    TGridRow& operator=(TGridRow&& other) noexcept {
        if (this != &other) {
            ReleaseText();
            Take(other);
        }
        return *this;
    }
    // A copy holds its own block, also of a row loaded from a reply's text.
    TGridRow(const TGridRow& other);
    TGridRow& operator=(const TGridRow& other);
    ~TGridRow() { ReleaseText(); }

    std::string_view Cell(int col) const {
        if (col < 0 || col >= StoredCells()) {
            return {};
        }
        if (loaded_ != nullptr) {
            const int32_t at = loaded_->StartOfColumn[static_cast<size_t>(col)];
            if (at < 0) {
                return {};
            }
            size_t start;
            size_t end;
            if (NarrowStarts()) {
                const uint8_t* starts = StartsOf<uint8_t>();
                start = starts[at];
                end = starts[at + 1] - 1u;
            } else {
                const uint16_t* starts = StartsOf<uint16_t>();
                start = starts[at];
                end = starts[at + 1] - 1u;
            }
            return end > start ? std::string_view(data_ + start, end - start) : std::string_view();
        }
        size_t start = Start(col);
        return std::string_view(Text() + start, End(col) - start);
    }
    // A text that holds every cell's: in a block the cells back to back; in a row loaded from a
    // reply its line, as far as the last piece taken (the cells, the delimiters between them
    // and whatever lies there unused); so never shorter than TextSize().
    std::string_view AllText() const {
        if (loaded_ != nullptr) {
            const auto last = static_cast<size_t>(loaded_->Pieces);
            return std::string_view(data_, (NarrowStarts() ? size_t{StartsOf<uint8_t>()[last]}
                                                           : size_t{StartsOf<uint16_t>()[last]}) -
                                               1u);
        }
        return std::string_view(Text(), textSize_);
    }
    // Asks for the row's memory ahead of a pass over many rows: after a sort the rows' blocks
    // lie in no particular order, and waiting for each in turn costs more than the work.
    void Prefetch() const {
        const char* b = data_;
        size_t size = textSize_;
        if (loaded_ != nullptr) {
            __builtin_prefetch(StartsOf<char>());
            size += cells_;  // the delimiters
        } else {
            size += EndsBytes();
        }
        for (size_t i = 0; i < size; i += 64) {
            __builtin_prefetch(b + i);
        }
    }
    // Sets one cell; cellsHint and textHint say how many cells and bytes the row is likely to
    // hold in the end, for the room a growing row takes.
    void SetCell(int col, std::string_view text, size_t cellsHint = 0, size_t textHint = 0);
    // Replaces cells 0 .. values.size()-1, keeping the cells after them.
    void SetCells(std::span<const std::string> values);
    // Makes the row hold exactly these cells (views elsewhere, or into this row).
    void Assign(std::span<const std::string_view> cells);
    // Makes the row point at a line of loaded's text, with its starts there (one byte each for
    // a line shorter than 255 bytes, else two; at an even address); cells and text are
    // StoredCells() and TextSize(). The objects stay.
    template <typename Pos>
    void AssignLoaded(TLoadedText* loaded, char* line, Pos* starts, uint32_t cells, uint32_t text) {
        static_assert(sizeof(Pos) <= 2);
        ReleaseText();
        data_ = line;
        loaded_ = TLoadedTextHold(loaded);
        room_.starts = reinterpret_cast<uintptr_t>(starts) | (sizeof(Pos) == 1 ? 1u : 0u);
        cells_ = cells;
        textSize_ = text;
    }
    void* Object(int col) const;
    void SetObject(int col, void* object);
    // Drops cells and objects from column `cols` on.
    void Truncate(int cols);
    void Clear();
    // Moves cell `from` (text and object) to position `to`, shifting the cells between.
    void MoveCell(int from, int to);
    // The load a row points into, if any: its columns move for all its rows at once
    // (TGridModel::MoveColumn), each row then moving only its objects (MoveObject).
    TLoadedText* Loaded() const { return loaded_.get(); }
    void MoveObject(int from, int to);
    int StoredCells() const { return static_cast<int>(cells_); }
    bool HasObjects() const { return objects_ != nullptr; }
    size_t TextSize() const { return textSize_; }
    // Bytes of the row's own block (offsets, texts and room); none for a row loaded from a
    // reply's text.
    size_t BlockBytes() const {
        return data_ != nullptr && loaded_ == nullptr ? EndsBytes() + room_.cap.text : 0;
    }
    // Whether the row points into a reply's text.
    bool PointsIntoText() const { return loaded_ != nullptr; }

  private:
    bool Narrow() const { return room_.cap.text <= 0xFFFF; }
    size_t EndsBytes() const { return static_cast<size_t>(room_.cap.cells) * (Narrow() ? 2 : 4); }
    size_t End(int col) const {
        const char* at = data_;
        if (Narrow()) {
            uint16_t v;
            std::memcpy(&v, at + 2 * static_cast<size_t>(col), sizeof v);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, at + 4 * static_cast<size_t>(col), sizeof v);
        return v;
    }
    void SetEnd(int col, size_t end) {
        char* at = data_;
        if (Narrow()) {
            const auto v = static_cast<uint16_t>(end);
            std::memcpy(at + 2 * static_cast<size_t>(col), &v, sizeof v);
        } else {
            const auto v = static_cast<uint32_t>(end);
            std::memcpy(at + 4 * static_cast<size_t>(col), &v, sizeof v);
        }
    }
    const char* Text() const { return data_ + EndsBytes(); }
    char* MutableText() { return data_ + EndsBytes(); }
    size_t Start(int col) const { return col == 0 ? 0 : End(col - 1); }
    // Moves the cells into a block with room for cellCap cells and textCap bytes.
    void Reserve(size_t cellCap, size_t textCap);
    bool NarrowStarts() const { return (room_.starts & 1u) != 0; }
    template <typename Pos>
    Pos* StartsOf() const {
        return reinterpret_cast<Pos*>(room_.starts & ~uintptr_t{1});
    }
    // Writes cell col of a loaded row in place if the text fits in the cell's room.
    bool SetLoadedCell(int col, std::string_view text);
    template <typename Pos>
    bool SetLoadedCellAt(int32_t at, Pos* starts, std::string_view text);
    // Lets go of the block or of the loaded text; the other fields stay as they were.
    void ReleaseText() noexcept {
        if (loaded_ != nullptr) {
            loaded_.Reset();
        } else {
            delete[] data_;
        }
    }
    void Take(TGridRow& other) noexcept;
    // Views of the first `count` cells, those past the stored ones empty.
    std::vector<std::string_view> CellViews(size_t count) const;

    // A block: the offsets, then the texts; or, loaded_ set, the row's line in loaded_'s text.
    char* data_ = nullptr;
    TLoadedTextHold loaded_;
    std::unique_ptr<std::vector<void*>> objects_;
    uint32_t textSize_ = 0;
    uint32_t cells_ = 0;
    union {
        struct {
            uint32_t text;   // bytes of text room
            uint32_t cells;  // offsets room
        } cap;
        uintptr_t starts;  // a loaded row's starts, in loaded_; the low bit set for one-byte ones
    } room_ = {{0, 0}};
};

// The string grid's cell model: texts with an attached (not owned) object each, fixed rows
// and columns, column widths and row heights. It knows nothing of windows.
class TGridModel {
  public:
    TGridModel(int colCount = 5, int rowCount = 5);

    int ColCount() const { return colCount_; }
    void SetColCount(int value);
    int RowCount() const { return static_cast<int>(rows_.size()); }
    void SetRowCount(int value);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int value);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int value);

    bool Contains(int col, int row) const {
        return col >= 0 && col < colCount_ && row >= 0 && row < RowCount();
    }
    // Reading outside the grid gives an empty text and no object; writing there throws
    // EInvalidGridOperation.
    std::string_view CellView(int col, int row) const;
    std::string Cells(int col, int row) const { return std::string(CellView(col, row)); }
    void SetCells(int col, int row, std::string_view text);
    void* Objects(int col, int row) const;
    void SetObjects(int col, int row, void* object);
    // Writes values into row `row` from column 0 on; values past ColCount are dropped.
    void SetRowCells(int row, std::span<const std::string> values);
    // Rows firstRow, firstRow + 1, ... (which must exist) get the result lines in one pass
    // each: column c of a row takes piece pieceOfColumn[c] (numbered from 1) of its line split
    // at delimiter, exactly as GetPiece(line, delimiter, piece) gives it; a piece below 1 or
    // past the line's last, and every column past the list, is empty. The rows' texts are
    // replaced; their objects stay.
    void SetRowsFromPieces(int firstRow, std::span<const std::string_view> lines,
                           std::span<const int> pieceOfColumn, char delimiter);
    // The same from a reply's text, taken over instead of copied: the text is split into result
    // lines as ForEachResultLine splits it, and rows firstRow, firstRow + 1, ... get the lines
    // as SetRowsFromPieces gives them, rows being added as needed (never removed). Returns the
    // number of lines. The rows point into the text, which is kept while any row does.
    int SetRowsFromText(int firstRow, std::string text, std::span<const int> pieceOfColumn,
                        char delimiter);
    void ClearRow(int row);
    // Clears rows first .. RowCount-1 (texts and objects) and gives back the reply's text they
    // pointed into, when nothing else points into it, for the next reply to be read into instead
    // of new memory; otherwise an empty string.
    std::string ClearRowsTakingText(int first);

    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int value);  // resets every column width
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int value);  // resets every row height
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    int RowHeights(int row) const;
    void SetRowHeights(int row, int height);

    void DeleteRow(int row);
    void MoveColumn(int from, int to);
    // Rows first, first+1, ... receive the texts and objects of rows order[0], order[1], ...,
    // `order` being a permutation of those same row numbers; row heights stay where they are.
    void PermuteRows(int first, std::span<const int32_t> order);

    // Rows first .. RowCount-1 moved out (texts, objects and all), the model keeping the rows
    // before them (an empty row standing in below the fixed rows if none is left); and rows
    // moved back in place of rows first, first + 1, ... (which must exist).
    // A filter keeps the rows it hides this way.
    std::vector<TGridRow> TakeRows(int first);
    void PutRows(int first, std::vector<TGridRow>&& rows);

    const TGridRow& Row(int row) const { return rows_[row]; }
    size_t TextBytes() const;

  private:
    void CheckCell(int col, int row) const;
    // Adds rows up to `row` for a load that has read `lines` lines in `done` bytes and has
    // `left` to go, with room for as many rows as the rest likely holds.
    void AddRowForLoad(size_t row, size_t lines, size_t done, size_t left);

    int colCount_;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    std::vector<TGridRow> rows_;
    std::vector<TGridRow> spareRows_;  // empty: the memory a sort gathers the rows into
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
};

}  // namespace kestrine

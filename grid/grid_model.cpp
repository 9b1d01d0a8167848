#include "grid/grid_model.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "broker/pieces.h"
#include "broker/reply_reader.h"
#include "grid/grid_types.h"
#include "grid/short_copy.h"

namespace kestrine {

namespace {

constexpr const char* kIndexOutOfRange = "Grid index out of range";

// Per column, the index of its piece's start in a line's starts (piece - 1), or -1.
std::vector<int32_t> StartOfEachColumn(std::span<const int> pieceOfColumn) {
    std::vector<int32_t> at(pieceOfColumn.size());
    for (size_t c = 0; c < pieceOfColumn.size(); ++c) {
        at[c] = pieceOfColumn[c] >= 1 ? pieceOfColumn[c] - 1 : -1;
    }
    return at;
}

// Fills one row with copies of the pieces of one line, for lines given as views and for those
// too long to point into.
class TPieceCopier {
  public:
    TPieceCopier(std::span<const int> pieceOfColumn, char delimiter)
        : delimiter_(delimiter),
          startOfColumn_(StartOfEachColumn(pieceOfColumn)),
          cells_(pieceOfColumn.size()) {
        for (int piece : pieceOfColumn) {
            pieces_ = std::max<size_t>(pieces_, piece > 0 ? static_cast<size_t>(piece) : 0);
        }
        starts_.resize(pieces_ + 17);
    }

    void Fill(TGridRow& row, std::string_view line) {
        size_t found = 0;
        if (pieces_ > 0) {
            SplitPieceStarts<false>(line.data(), line.data() + line.size(), delimiter_, pieces_,
                                    starts_.data(), found);
        }
        FinishPieceStarts(starts_.data(), found, pieces_, line.size());
        for (size_t c = 0; c < cells_.size(); ++c) {
            cells_[c] = PieceAtStarts(line.data(), starts_.data(), startOfColumn_[c]);
        }
        row.Assign(cells_);
    }

  private:
    char delimiter_;
    size_t pieces_ = 0;
    std::vector<int32_t> startOfColumn_;
    std::vector<uint32_t> starts_;
    std::vector<std::string_view> cells_;
};

// A row's starts are one byte each for lines up to this long, else two; lines up to the
// longest that two bytes allow point into the text.
constexpr size_t kLongestNarrowLine = 0xFE;
constexpr size_t kLongestPointedLine = 0xFFFE;
// Past this many pieces a row's starts would cost more than copying its cells.
constexpr size_t kMostPointedPieces = 255;

}  // namespace

TGridRow::TGridRow(const TGridRow& other) {
    if (other.loaded_ != nullptr) {
        Assign(other.CellViews(other.cells_));
    } else {
        textSize_ = other.textSize_;
        cells_ = other.cells_;
        room_.cap = other.room_.cap;
        const size_t size = other.BlockBytes();
        if (size > 0) {
            data_ = new char[size];
            std::memcpy(data_, other.data_, size);
        }
    }
    if (other.objects_) {
        objects_ = std::make_unique<std::vector<void*>>(*other.objects_);
    }
}

TGridRow& TGridRow::operator=(const TGridRow& other) {
    if (this != &other) {
        TGridRow copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::vector<std::string_view> TGridRow::CellViews(size_t count) const {
    std::vector<std::string_view> cells(count);
    const size_t stored = std::min(count, static_cast<size_t>(cells_));
    for (size_t c = 0; c < stored; ++c) {
        cells[c] = Cell(static_cast<int>(c));
    }
    return cells;
}

void TGridRow::Take(TGridRow& other) noexcept {
    data_ = other.data_;
    loaded_ = std::move(other.loaded_);
    objects_ = std::move(other.objects_);
    textSize_ = other.textSize_;
    cells_ = other.cells_;
    room_ = other.room_;
    other.data_ = nullptr;
    other.textSize_ = 0;
    other.cells_ = 0;
    other.room_.cap = {0, 0};
}

void TGridRow::Assign(std::span<const std::string_view> cells) {
    size_t count = cells.size();
    while (count > 0 && cells[count - 1].empty()) {
        --count;  // trailing empty cells need no room
    }
    size_t text = 0;
    for (size_t c = 0; c < count; ++c) {
        text += cells[c].size();
    }
    // Sized exactly: a grid holds many rows, slack would add up. The old text stays until the
    // new block is written, as the cells may lie in it.
    TGridRow old(std::move(*this));
    objects_ = std::move(old.objects_);
    cells_ = static_cast<uint32_t>(count);
    textSize_ = static_cast<uint32_t>(text);
    room_.cap = {textSize_, cells_};
    const size_t size = EndsBytes() + text;
    if (size == 0) {
        return;
    }
    data_ = new char[size];
    char* out = MutableText();
    size_t end = 0;
    for (size_t c = 0; c < count; ++c) {
        CopyShort(out + end, cells[c].data(), cells[c].size());
        end += cells[c].size();
        SetEnd(static_cast<int>(c), end);
    }
}

void TGridRow::Reserve(size_t cellCap, size_t textCap) {
    TGridRow fresh;
    fresh.room_.cap = {static_cast<uint32_t>(textCap), static_cast<uint32_t>(cellCap)};
    fresh.data_ = new char[fresh.EndsBytes() + textCap];
    for (uint32_t c = 0; c < cells_; ++c) {
        fresh.SetEnd(static_cast<int>(c), End(static_cast<int>(c)));
    }
    if (textSize_ > 0) {
        std::memcpy(fresh.MutableText(), Text(), textSize_);
    }
    std::swap(data_, fresh.data_);
    room_.cap = fresh.room_.cap;
}

bool TGridRow::SetLoadedCell(int col, std::string_view text) {
    const int32_t at = col < StoredCells() ? loaded_->StartOfColumn[static_cast<size_t>(col)] : -1;
    if (at < 0) {
        return text.empty();  // no room: only an empty text fits
    }
    return NarrowStarts() ? SetLoadedCellAt(at, StartsOf<uint8_t>(), text)
                          : SetLoadedCellAt(at, StartsOf<uint16_t>(), text);
}

template <typename Pos>
bool TGridRow::SetLoadedCellAt(int32_t at, Pos* starts, std::string_view text) {
    const size_t start = starts[at];
    const size_t end = starts[at + 1] - 1u;
    const size_t old = end > start ? end - start : 0;
    const size_t length = text.size();
    if (length > old) {
        return false;
    }
    if (length == old) {
        if (length > 0) {
            std::memmove(data_ + start, text.data(), length);
        }
        return true;
    }
    // Shorter: the rest of the line moves up to the new end, so each piece still begins one
    // byte after the one before ends.
    const size_t last = AllText().size();
    std::string own;
    if (text.data() >= data_ && text.data() < data_ + last) {
        own.assign(text);
        text = own;
    }
    std::memmove(data_ + start + length, data_ + end, last - end);
    if (length > 0) {
        std::memcpy(data_ + start, text.data(), length);
    }
    const size_t gap = old - length;
    for (int32_t k = at + 1; k <= loaded_->Pieces; ++k) {
        starts[k] = static_cast<Pos>(starts[k] - gap);
    }
    textSize_ -= static_cast<uint32_t>(gap);
    return true;
}

void TGridRow::SetCell(int col, std::string_view text, size_t cellsHint, size_t textHint) {
    std::string own;
    if (loaded_ != nullptr) {
        if (SetLoadedCell(col, text)) {
            return;
        }
        // The row takes a block of its own; a text from its line would go with the line.
        if (text.data() >= data_ && text.data() < data_ + AllText().size()) {
            own.assign(text);
            text = own;
        }
        Assign(CellViews(cells_));
    }
    // A text taken from this very row would move under the copy.
    if (data_ != nullptr && text.data() >= data_ && text.data() < data_ + BlockBytes()) {
        own.assign(text);
        text = own;
    }
    const int stored = StoredCells();
    const size_t length = text.size();
    size_t start = textSize_;
    size_t oldLength = 0;
    if (col < stored) {
        start = Start(col);
        oldLength = End(col) - start;
        if (oldLength == length) {
            if (length > 0) {
                std::memcpy(MutableText() + start, text.data(), length);
            }
            return;
        }
    } else if (length == 0) {
        return;
    }
    const size_t cells = std::max<size_t>(cells_, static_cast<size_t>(col) + 1);
    const size_t newText = textSize_ - oldLength + length;
    if (cells > room_.cap.cells || newText > room_.cap.text) {
        // Room to grow by half again, or to what the caller expects the row to hold.
        const size_t cellCap = std::max({cells, cellsHint, static_cast<size_t>(room_.cap.cells)});
        size_t textCap = room_.cap.text;
        if (newText > room_.cap.text) {
            textCap = std::max(
                {newText, size_t{room_.cap.text} + room_.cap.text / 2, textHint, size_t{16}});
        }
        Reserve(cellCap, textCap);
    }
    char* out = MutableText();
    const size_t tail = textSize_ - start - oldLength;
    if (length != oldLength && tail > 0) {
        std::memmove(out + start + length, out + start + oldLength, tail);
    }
    if (length > 0) {
        std::memcpy(out + start, text.data(), length);
    }
    for (int c = stored; c < col; ++c) {
        SetEnd(c, textSize_);  // empty cells before the new one
    }
    if (col < stored) {
        for (int c = col; c < stored; ++c) {
            SetEnd(c, End(c) - oldLength + length);
        }
    } else {
        SetEnd(col, newText);
    }
    cells_ = static_cast<uint32_t>(cells);
    textSize_ = static_cast<uint32_t>(newText);
}

void TGridRow::SetCells(std::span<const std::string> values) {
    const int stored = StoredCells();
    const int n = static_cast<int>(values.size());
    std::vector<std::string_view> cells(static_cast<size_t>(std::max(stored, n)));
    for (int c = 0; c < n; ++c) {
        cells[c] = values[c];
    }
    for (int c = n; c < stored; ++c) {
        cells[c] = Cell(c);
    }
    Assign(cells);
}

void* TGridRow::Object(int col) const {
    if (!objects_ || col < 0 || col >= static_cast<int>(objects_->size())) {
        return nullptr;
    }
    return (*objects_)[col];
}

void TGridRow::SetObject(int col, void* object) {
    if (!objects_) {
        if (object == nullptr) {
            return;
        }
        objects_ = std::make_unique<std::vector<void*>>();
    }
    if (col >= static_cast<int>(objects_->size())) {
        if (object == nullptr) {
            return;
        }
        objects_->resize(col + 1, nullptr);
    }
    (*objects_)[col] = object;
}

void TGridRow::Truncate(int cols) {
    if (cols < StoredCells()) {
        Assign(CellViews(static_cast<size_t>(cols)));
    }
    if (objects_ && cols < static_cast<int>(objects_->size())) {
        objects_->resize(cols);
    }
}

void TGridRow::Clear() {
    ReleaseText();
    data_ = nullptr;
    textSize_ = 0;
    cells_ = 0;
    room_.cap = {0, 0};
    objects_.reset();
}

namespace {

// Moves entry `from` of v to position `to`, shifting the entries between.
template <typename V>
void MoveEntry(V& v, int from, int to) {
    if (from < to) {
        std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
    } else if (from > to) {
        std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
    }
}

}  // namespace

void TGridRow::MoveCell(int from, int to) {
    int n = std::max({StoredCells(), from + 1, to + 1});
    std::vector<std::string_view> cells = CellViews(static_cast<size_t>(n));
    MoveEntry(cells, from, to);
    Assign(cells);  // reads the old block before it lets it go
    MoveObject(from, to);
}

void TGridRow::MoveObject(int from, int to) {
    if (objects_) {
        objects_->resize(std::max({static_cast<int>(objects_->size()), from + 1, to + 1}), nullptr);
        MoveEntry(*objects_, from, to);
    }
}

TGridModel::TGridModel(int colCount, int rowCount)
    : colCount_(std::max(1, colCount)),
      rows_(std::max(1, rowCount)),
      colWidths_(colCount_, defaultColWidth_),
      rowHeights_(rows_.size(), defaultRowHeight_) {
    fixedCols_ = std::min(fixedCols_, colCount_ - 1);
    fixedRows_ = std::min(fixedRows_, RowCount() - 1);
}

void TGridModel::SetColCount(int value) {
    value = std::max(1, value);
    if (value <= fixedCols_) {
        fixedCols_ = value - 1;
    }
    if (value < colCount_) {
        for (auto& row : rows_) {
            row.Truncate(value);
        }
    }
    colCount_ = value;
    colWidths_.resize(value, defaultColWidth_);
}

void TGridModel::SetRowCount(int value) {
    value = std::max(1, value);
    if (value <= fixedRows_) {
        fixedRows_ = value - 1;
    }
    rows_.resize(value);
    rowHeights_.resize(value, defaultRowHeight_);
    std::vector<TGridRow>().swap(spareRows_);  // sized for the rows there were
}

void TGridModel::SetFixedCols(int value) {
    if (value < 0 || value >= colCount_) {
        throw EInvalidGridOperation("Fixed column count must be less than column count");
    }
    fixedCols_ = value;
}

void TGridModel::SetFixedRows(int value) {
    if (value < 0 || value >= RowCount()) {
        throw EInvalidGridOperation("Fixed row count must be less than row count");
    }
    fixedRows_ = value;
}

void TGridModel::CheckCell(int col, int row) const {
    if (!Contains(col, row)) {
        throw EInvalidGridOperation(kIndexOutOfRange);
    }
}

std::string_view TGridModel::CellView(int col, int row) const {
    if (!Contains(col, row)) {
        return {};
    }
    return rows_[row].Cell(col);
}

void TGridModel::SetCells(int col, int row, std::string_view text) {
    CheckCell(col, row);
    // Rows are mostly written one after the other and alike: the row above says how much
    // room this one will want.
    const size_t textHint = row > 0 ? rows_[row - 1].TextSize() + rows_[row - 1].TextSize() / 8 : 0;
    rows_[row].SetCell(col, text, static_cast<size_t>(colCount_), textHint);
}

void* TGridModel::Objects(int col, int row) const {
    if (!Contains(col, row)) {
        return nullptr;
    }
    return rows_[row].Object(col);
}

void TGridModel::SetObjects(int col, int row, void* object) {
    CheckCell(col, row);
    rows_[row].SetObject(col, object);
}

void TGridModel::SetRowCells(int row, std::span<const std::string> values) {
    CheckCell(0, row);
    if (static_cast<int>(values.size()) > colCount_) {
        values = values.first(colCount_);
    }
    rows_[row].SetCells(values);
}

void TGridModel::SetRowsFromPieces(int firstRow, std::span<const std::string_view> lines,
                                   std::span<const int> pieceOfColumn, char delimiter) {
    if (lines.empty()) {
        return;
    }
    CheckCell(0, firstRow);
    CheckCell(0, firstRow + static_cast<int>(lines.size()) - 1);
    if (static_cast<int>(pieceOfColumn.size()) > colCount_) {
        pieceOfColumn = pieceOfColumn.first(colCount_);
    }
    TPieceCopier copier(pieceOfColumn, delimiter);
    for (size_t i = 0; i < lines.size(); ++i) {
        copier.Fill(rows_[firstRow + static_cast<int>(i)], lines[i]);
    }
}

void TGridModel::AddRowForLoad(size_t row, size_t lines, size_t done, size_t left) {
    if (row >= static_cast<size_t>(INT_MAX)) {
        throw EInvalidGridOperation(kIndexOutOfRange);
    }
    if (row >= rows_.capacity()) {
        // Room for what the rest of the text holds at the lines' length so far.
        const size_t length = lines > 0 ? std::max<size_t>(done / lines, 1) : 0;
        const size_t more = length > 0 ? left / length + left / length / 16 : 64;
        rows_.reserve(std::min(row + more + 16, static_cast<size_t>(INT_MAX)));
    }
    rows_.resize(row + 1);
}

int TGridModel::SetRowsFromText(int firstRow, std::string text, std::span<const int> pieceOfColumn,
                                char delimiter) {
    if (firstRow < 0) {
        throw EInvalidGridOperation(kIndexOutOfRange);
    }
    if (static_cast<int>(pieceOfColumn.size()) > colCount_) {
        pieceOfColumn = pieceOfColumn.first(colCount_);
    }
    size_t pieces = 0;
    std::vector<bool> taken;
    bool shared = false;  // a piece shown in two columns
    size_t used = 0;
    for (int piece : pieceOfColumn) {
        if (piece < 1) {
            continue;
        }
        const auto k = static_cast<size_t>(piece);
        pieces = std::max(pieces, k);
        if (k <= kMostPointedPieces) {
            taken.resize(std::max(taken.size(), k + 1));
            shared = shared || taken[k];
            taken[k] = true;
        }
        ++used;
    }
    // The text the lines are read from: the argument, or the load's once it has taken it.
    const char* begin = text.data();
    const char* finish = begin + text.size();
    auto rowFor = [&](size_t line, const char* at) -> TGridRow& {
        const size_t r = static_cast<size_t>(firstRow) + line;
        if (r >= rows_.size()) [[unlikely]] {
            AddRowForLoad(r, line, static_cast<size_t>(at - begin),
                          static_cast<size_t>(finish - at));
        }
        return rows_[r];
    };
    struct THeights {
        TGridModel& model;
        ~THeights() { model.rowHeights_.resize(model.rows_.size(), model.defaultRowHeight_); }
    } heights{*this};

    if (pieces == 0 || pieces > kMostPointedPieces || shared) {
        // Rows that could not point into the text take copies of their cells.
        TPieceCopier copier(pieceOfColumn, delimiter);
        size_t line = 0;
        ForEachResultLine(
            text, [&](std::string_view view) { copier.Fill(rowFor(line++, view.data()), view); });
        return static_cast<int>(line);
    }

    // Held by the load too, so that it outlives the rows it replaces.
    const TLoadedTextHold hold(new TLoadedText);
    TLoadedText* const loaded = hold.get();
    loaded->Text = std::move(text);
    begin = loaded->Text.data();
    finish = begin + loaded->Text.size();
    loaded->StartOfColumn = StartOfEachColumn(pieceOfColumn);
    loaded->Pieces = static_cast<int32_t>(pieces);
    const auto cells = static_cast<uint32_t>(pieceOfColumn.size());
    // Every piece up to the last taken shown once: the cells are the line less its delimiters.
    const bool whole = used == pieces;
    const int32_t* const startOf = loaded->StartOfColumn.data();

    const size_t stride = pieces + 1;
    constexpr size_t kBlock = size_t{1} << 16;  // two-byte words of starts to a block
    constexpr size_t kSlack = 16;  // what SplitPieceStarts may write past a row's starts
    uint16_t* next = nullptr;
    uint16_t* blockEnd = nullptr;
    TPieceCopier copier(pieceOfColumn, delimiter);
    char* p = loaded->Text.data();
    char* const end = p + loaded->Text.size();
    auto point = [&](TGridRow& row, auto* starts, size_t found, size_t length) {
        FinishPieceStarts(starts, found, pieces, length);
        size_t size = 0;
        if (whole) {
            size = starts[pieces] - 1u - std::min(found, pieces - 1);
        } else {
            for (uint32_t c = 0; c < cells; ++c) {
                size += PieceAtStarts(p, starts, startOf[c]).size();
            }
        }
        row.AssignLoaded(loaded, p, starts, cells, static_cast<uint32_t>(size));
    };

    size_t line = 0;
    while (p < end) {
        if (static_cast<size_t>(blockEnd - next) < stride + kSlack) {
            const size_t size = std::max(kBlock, stride + kSlack);
            loaded->Starts.push_back(std::make_unique_for_overwrite<uint16_t[]>(size));
            next = loaded->Starts.back().get();
            blockEnd = next + size;
        }
        // One byte to a start first: most lines are shorter than 255 bytes.
        size_t found = 0;
        auto* const narrow = reinterpret_cast<uint8_t*>(next);
        char* const brk =
            const_cast<char*>(SplitPieceStarts<true>(p, end, delimiter, pieces, narrow, found));
        const auto length = static_cast<size_t>(brk - p);
        TGridRow& row = rowFor(line, p);
        if (length <= kLongestNarrowLine) {
            point(row, narrow, found, length);
            next += (stride + 1) / 2;
        } else if (length <= kLongestPointedLine) {
            SplitPieceStarts<true>(p, end, delimiter, pieces, next, found);
            point(row, next, found, length);
            next += stride;
        } else {
            copier.Fill(row, std::string_view(p, length));
        }
        ++line;
        if (brk == end) {
            break;
        }
        p = brk + 1;
        if (*brk == '\r' && p < end && *p == '\n') {
            ++p;
        }
    }
    return static_cast<int>(line);
}

void TGridModel::ClearRow(int row) {
    CheckCell(0, row);
    rows_[row].Clear();
}

std::string TGridModel::ClearRowsTakingText(int first) {
    const TLoadedTextHold hold(first >= 0 && first < RowCount() ? rows_[first].Loaded() : nullptr);
    for (int r = std::max(first, 0); r < RowCount(); ++r) {
        rows_[r].Clear();
    }
    std::string text;
    if (hold.get() != nullptr && hold->Holds == 1) {
        text = std::move(hold->Text);
    }
    return text;
}

void TGridModel::SetDefaultColWidth(int value) {
    defaultColWidth_ = value;
    std::fill(colWidths_.begin(), colWidths_.end(), value);
}

void TGridModel::SetDefaultRowHeight(int value) {
    defaultRowHeight_ = value;
    std::fill(rowHeights_.begin(), rowHeights_.end(), value);
}

int TGridModel::ColWidths(int col) const {
    if (col < 0 || col >= colCount_) {
        return defaultColWidth_;
    }
    return colWidths_[col];
}

void TGridModel::SetColWidths(int col, int width) {
    if (col < 0 || col >= colCount_) {
        throw EInvalidGridOperation(kIndexOutOfRange);
    }
    colWidths_[col] = width;
}

int TGridModel::RowHeights(int row) const {
    if (row < 0 || row >= RowCount()) {
        return defaultRowHeight_;
    }
    return rowHeights_[row];
}

void TGridModel::SetRowHeights(int row, int height) {
    if (row < 0 || row >= RowCount()) {
        throw EInvalidGridOperation(kIndexOutOfRange);
    }
    rowHeights_[row] = height;
}

void TGridModel::DeleteRow(int row) {
    CheckCell(0, row);
    if (RowCount() == 1) {
        rows_[0].Clear();
        return;
    }
    rows_.erase(rows_.begin() + row);
    rowHeights_.erase(rowHeights_.begin() + row);
    if (fixedRows_ >= RowCount()) {
        fixedRows_ = RowCount() - 1;
    }
}

std::vector<TGridRow> TGridModel::TakeRows(int first) {
    first = std::clamp(first, 1, RowCount());
    std::vector<TGridRow> taken(std::make_move_iterator(rows_.begin() + first),
                                std::make_move_iterator(rows_.end()));
    rows_.resize(static_cast<size_t>(first));
    rowHeights_.resize(static_cast<size_t>(first));
    // The fixed rows keep a row below them, as they always have one.
    while (RowCount() <= fixedRows_) {
        rows_.emplace_back();
        rowHeights_.push_back(defaultRowHeight_);
    }
    return taken;
}

void TGridModel::PutRows(int first, std::vector<TGridRow>&& rows) {
    if (first < 0 || static_cast<size_t>(first) + rows.size() > rows_.size()) {
        throw EInvalidGridOperation(kIndexOutOfRange);
    }
    std::move(rows.begin(), rows.end(), rows_.begin() + first);
    rows.clear();
}

void TGridModel::MoveColumn(int from, int to) {
    CheckCell(from, 0);
    CheckCell(to, 0);
    if (from == to) {
        return;
    }
    // A load's rows read their cells through its column map: moving the column there once
    // moves it in all of them, with no copy of their text.
    std::vector<TLoadedText*> moved;
    for (auto& row : rows_) {
        TLoadedText* load = row.Loaded();
        if (load != nullptr && std::max(from, to) < row.StoredCells()) {
            if (std::find(moved.rbegin(), moved.rend(), load) == moved.rend()) {
                MoveEntry(load->StartOfColumn, from, to);
                moved.push_back(load);
            }
            row.MoveObject(from, to);
        } else if (row.StoredCells() > std::min(from, to) || row.HasObjects()) {
            row.MoveCell(from, to);
        }
    }
    MoveEntry(colWidths_, from, to);
}

void TGridModel::PermuteRows(int first, std::span<const int32_t> order) {
    // A row is a small handle to its block: the handles are gathered in their new order into
    // the spare list, which becomes the list. The old list is the next sort's spare, so its
    // memory is there already (fresh memory for the handles was half the time of a move).
    std::vector<TGridRow>& next = spareRows_;
    next.clear();
    next.reserve(rows_.size());
    const auto start = static_cast<size_t>(first);
    for (size_t i = 0; i < start; ++i) {
        next.push_back(std::move(rows_[i]));
    }
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + kAhead < order.size()) {
            __builtin_prefetch(&rows_[order[i + kAhead]], 1);
        }
        next.push_back(std::move(rows_[order[i]]));
    }
    for (size_t i = start + order.size(); i < rows_.size(); ++i) {
        next.push_back(std::move(rows_[i]));
    }
    rows_.swap(next);
    next.clear();
}

size_t TGridModel::TextBytes() const {
    size_t total = 0;
    for (const auto& row : rows_) {
        total += row.TextSize();
    }
    return total;
}

}  // namespace kestrine

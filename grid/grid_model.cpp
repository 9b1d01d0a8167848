#include "grid/grid_model.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grid/grid_types.h"
#include "grid/short_copy.h"

namespace kestrine {

namespace {

constexpr const char* kIndexOutOfRange = "Grid index out of range";

// The offsets of the first `most` delimiters of text, sixteen bytes at a time; the count.
size_t FindDelimiters(std::string_view text, char delimiter, uint32_t* found, size_t most) {
    size_t count = 0;
    size_t i = 0;
    const char* p = text.data();
#if defined(__SSE2__)
    const __m128i d = _mm_set1_epi8(delimiter);
    for (; i + 16 <= text.size() && count < most; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d)));
        while (mask != 0 && count < most) {
            found[count++] = static_cast<uint32_t>(i + static_cast<size_t>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < text.size() && count < most; ++i) {
        if (p[i] == delimiter) {
            found[count++] = static_cast<uint32_t>(i);
        }
    }
    return count;
}

}  // namespace

TGridRow::TGridRow(const TGridRow& other)
    : textSize_(other.textSize_),
      textCap_(other.textCap_),
      cells_(other.cells_),
      cellCap_(other.cellCap_) {
    const size_t size = other.BlockBytes();
    if (size > 0) {
        block_ = std::make_unique_for_overwrite<char[]>(size);
        std::memcpy(block_.get(), other.block_.get(), size);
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

void TGridRow::Assign(std::span<const std::string_view> cells) {
    size_t count = cells.size();
    while (count > 0 && cells[count - 1].empty()) {
        --count;  // trailing empty cells need no room
    }
    size_t text = 0;
    for (size_t c = 0; c < count; ++c) {
        text += cells[c].size();
    }
    // Sized exactly: a grid holds many rows, slack would add up. The old block stays until
    // the new one is written, as the cells may lie in it.
    std::unique_ptr<char[]> old = std::move(block_);
    cells_ = static_cast<uint32_t>(count);
    cellCap_ = cells_;
    textSize_ = static_cast<uint32_t>(text);
    textCap_ = textSize_;
    const size_t size = EndsBytes() + text;
    if (size == 0) {
        return;
    }
    block_ = std::make_unique_for_overwrite<char[]>(size);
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
    fresh.cellCap_ = static_cast<uint32_t>(cellCap);
    fresh.textCap_ = static_cast<uint32_t>(textCap);
    fresh.block_ = std::make_unique_for_overwrite<char[]>(fresh.EndsBytes() + textCap);
    for (uint32_t c = 0; c < cells_; ++c) {
        fresh.SetEnd(static_cast<int>(c), End(static_cast<int>(c)));
    }
    if (textSize_ > 0) {
        std::memcpy(fresh.MutableText(), Text(), textSize_);
    }
    block_ = std::move(fresh.block_);
    cellCap_ = fresh.cellCap_;
    textCap_ = fresh.textCap_;
}

void TGridRow::SetCell(int col, std::string_view text, size_t cellsHint, size_t textHint) {
    // A text taken from this very row would move under the copy.
    std::string own;
    if (block_ && text.data() >= block_.get() && text.data() < block_.get() + BlockBytes()) {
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
    if (cells > cellCap_ || newText > textCap_) {
        // Room to grow by half again, or to what the caller expects the row to hold.
        const size_t cellCap = std::max({cells, cellsHint, static_cast<size_t>(cellCap_)});
        size_t textCap = textCap_;
        if (newText > textCap_) {
            textCap = std::max({newText, size_t{textCap_} + textCap_ / 2, textHint, size_t{16}});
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
        std::vector<std::string_view> cells(cols);
        for (int c = 0; c < cols; ++c) {
            cells[c] = Cell(c);
        }
        Assign(cells);
    }
    if (objects_ && cols < static_cast<int>(objects_->size())) {
        objects_->resize(cols);
    }
}

void TGridRow::Clear() {
    block_.reset();
    cells_ = 0;
    cellCap_ = 0;
    textSize_ = 0;
    textCap_ = 0;
    objects_.reset();
}

void TGridRow::MoveCell(int from, int to) {
    int n = std::max({StoredCells(), from + 1, to + 1});
    std::vector<std::string_view> cells(n);
    for (int c = 0; c < StoredCells(); ++c) {
        cells[c] = Cell(c);
    }
    auto move = [from, to](auto& v) {
        if (from < to) {
            std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
        } else if (from > to) {
            std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
        }
    };
    move(cells);
    Assign(cells);  // reads the old block before it lets it go
    if (objects_) {
        objects_->resize(std::max(static_cast<int>(objects_->size()), n), nullptr);
        move(*objects_);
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
    int lastPiece = 0;
    for (int piece : pieceOfColumn) {
        lastPiece = std::max(lastPiece, piece);
    }
    // pieces[k]: piece k of the line; pieces[0] stays empty for the columns without one.
    std::vector<std::string_view> pieces(static_cast<size_t>(lastPiece) + 1);
    std::vector<std::string_view> cells(pieceOfColumn.size());
    std::vector<uint32_t> delimiters(static_cast<size_t>(std::max(lastPiece, 1)));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // Piece k runs from after delimiter k-1 to delimiter k, or to the end of the line.
        const size_t found =
            FindDelimiters(line, delimiter, delimiters.data(), static_cast<size_t>(lastPiece));
        size_t start = 0;
        for (int k = 1; k <= lastPiece; ++k) {
            const size_t at = static_cast<size_t>(k - 1);
            if (at < found) {
                pieces[k] = line.substr(start, delimiters[at] - start);
                start = delimiters[at] + 1;
            } else if (at == found) {
                pieces[k] = line.substr(std::min(start, line.size()));
                start = line.size() + 1;
            } else {
                pieces[k] = {};
            }
        }
        for (size_t c = 0; c < pieceOfColumn.size(); ++c) {
            const int piece = pieceOfColumn[c];
            cells[c] = piece >= 1 ? pieces[piece] : std::string_view();
        }
        rows_[firstRow + static_cast<int>(i)].Assign(cells);
    }
}

void TGridModel::ClearRow(int row) {
    CheckCell(0, row);
    rows_[row].Clear();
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

void TGridModel::MoveColumn(int from, int to) {
    CheckCell(from, 0);
    CheckCell(to, 0);
    if (from == to) {
        return;
    }
    for (auto& row : rows_) {
        if (row.StoredCells() > std::min(from, to) || row.HasObjects()) {
            row.MoveCell(from, to);
        }
    }
    int width = colWidths_[from];
    colWidths_.erase(colWidths_.begin() + from);
    colWidths_.insert(colWidths_.begin() + to, width);
}

void TGridModel::PermuteRows(int first, std::span<const int32_t> order) {
    // A row is a small handle to its block: gathering the handles into a second list and
    // back reads and writes each once, in order on one side.
    std::vector<TGridRow> moved;
    moved.reserve(order.size());
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + kAhead < order.size()) {
            __builtin_prefetch(&rows_[order[i + kAhead]], 1);
        }
        moved.push_back(std::move(rows_[order[i]]));
    }
    std::move(moved.begin(), moved.end(), rows_.begin() + first);
}

size_t TGridModel::TextBytes() const {
    size_t total = 0;
    for (const auto& row : rows_) {
        total += row.TextSize();
    }
    return total;
}

}  // namespace kestrine

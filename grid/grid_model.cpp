#include "grid/grid_model.h"

#include <algorithm>
#include <cstring>

#include "grid/grid_types.h"

namespace kestrine {

namespace {

constexpr const char* kIndexOutOfRange = "Grid index out of range";

}  // namespace

TGridRow::TGridRow(const TGridRow& other) : textSize_(other.textSize_), cells_(other.cells_) {
    size_t size = cells_ * sizeof(uint32_t) + textSize_;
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

void TGridRow::Assign(const std::vector<std::string_view>& cells) {
    size_t count = cells.size();
    while (count > 0 && cells[count - 1].empty()) {
        --count;  // trailing empty cells need no room
    }
    size_t text = 0;
    for (size_t c = 0; c < count; ++c) {
        text += cells[c].size();
    }
    size_t size = count * sizeof(uint32_t) + text;
    // Sized exactly: a grid holds many rows, slack would add up.
    std::unique_ptr<char[]> block =
        size > 0 ? std::make_unique_for_overwrite<char[]>(size) : nullptr;
    char* out = block.get() + count * sizeof(uint32_t);
    uint32_t end = 0;
    for (size_t c = 0; c < count; ++c) {
        if (!cells[c].empty()) {
            std::memcpy(out + end, cells[c].data(), cells[c].size());
        }
        end += static_cast<uint32_t>(cells[c].size());
        std::memcpy(block.get() + c * sizeof(uint32_t), &end, sizeof end);
    }
    block_ = std::move(block);
    cells_ = static_cast<uint32_t>(count);
    textSize_ = static_cast<uint32_t>(text);
}

void TGridRow::SetCell(int col, std::string_view text) {
    const int stored = StoredCells();
    size_t start = textSize_;
    size_t oldLen = 0;
    if (col < stored) {
        start = Start(col);
        oldLen = Ends()[col] - start;
        if (oldLen == text.size()) {
            if (!text.empty()) {
                std::memcpy(block_.get() + cells_ * sizeof(uint32_t) + start, text.data(),
                            text.size());
            }
            return;
        }
    } else if (text.empty()) {
        return;
    }
    // One new block of the exact size; the old one is read before it goes.
    const size_t cells = static_cast<size_t>(std::max(stored, col + 1));
    const size_t newText = textSize_ - oldLen + text.size();
    auto block = std::make_unique_for_overwrite<char[]>(cells * sizeof(uint32_t) + newText);
    auto* ends = reinterpret_cast<uint32_t*>(block.get());
    const uint32_t* oldEnds = Ends();
    const int64_t delta = static_cast<int64_t>(text.size()) - static_cast<int64_t>(oldLen);
    for (size_t c = 0; c < cells; ++c) {
        if (static_cast<int>(c) < col) {
            ends[c] = static_cast<int>(c) < stored ? oldEnds[c] : textSize_;
        } else if (static_cast<int>(c) == col) {
            ends[c] = static_cast<uint32_t>(start + text.size());
        } else {
            ends[c] = static_cast<uint32_t>(oldEnds[c] + delta);
        }
    }
    char* out = block.get() + cells * sizeof(uint32_t);
    const char* old = Text();
    if (start > 0) {
        std::memcpy(out, old, start);
    }
    if (!text.empty()) {
        std::memcpy(out + start, text.data(), text.size());
    }
    if (textSize_ > start + oldLen) {
        std::memcpy(out + start + text.size(), old + start + oldLen, textSize_ - start - oldLen);
    }
    block_ = std::move(block);
    cells_ = static_cast<uint32_t>(cells);
    textSize_ = static_cast<uint32_t>(newText);
}

void TGridRow::SetCells(std::span<const std::string> values) {
    const int stored = StoredCells();
    const int n = static_cast<int>(values.size());
    const size_t cells = static_cast<size_t>(std::max(stored, n));
    const size_t keptFrom = n < stored ? Start(n) : textSize_;
    size_t newText = textSize_ - keptFrom;
    for (const auto& v : values) {
        newText += v.size();
    }
    if (cells == 0) {
        return;
    }
    auto block = std::make_unique_for_overwrite<char[]>(cells * sizeof(uint32_t) + newText);
    auto* ends = reinterpret_cast<uint32_t*>(block.get());
    char* out = block.get() + cells * sizeof(uint32_t);
    uint32_t end = 0;
    for (int c = 0; c < n; ++c) {
        if (!values[c].empty()) {
            std::memcpy(out + end, values[c].data(), values[c].size());
        }
        end += static_cast<uint32_t>(values[c].size());
        ends[c] = end;
    }
    if (keptFrom < textSize_) {
        std::memcpy(out + end, Text() + keptFrom, textSize_ - keptFrom);
    }
    for (int c = n; c < stored; ++c) {
        ends[c] = static_cast<uint32_t>(Ends()[c] - keptFrom + end);
    }
    block_ = std::move(block);
    cells_ = static_cast<uint32_t>(cells);
    textSize_ = static_cast<uint32_t>(newText);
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
    textSize_ = 0;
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
    rows_[row].SetCell(col, text);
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
    // In place, cycle by cycle: a second list of rows would cost as much as the rows.
    const size_t n = order.size();
    std::vector<bool> done(n, false);
    for (size_t start = 0; start < n; ++start) {
        if (done[start]) {
            continue;
        }
        TGridRow held = std::move(rows_[first + start]);
        size_t at = start;
        for (;;) {
            done[at] = true;
            size_t from = static_cast<size_t>(order[at] - first);
            if (from == start) {
                rows_[first + at] = std::move(held);
                break;
            }
            rows_[first + at] = std::move(rows_[first + from]);
            at = from;
        }
    }
}

size_t TGridModel::TextBytes() const {
    size_t total = 0;
    for (const auto& row : rows_) {
        total += row.TextSize();
    }
    return total;
}

}  // namespace kestrine

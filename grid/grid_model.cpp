#include "grid/grid_model.h"

#include <algorithm>
#include <cstring>

#include "grid/grid_types.h"

namespace kestrine {

namespace {

constexpr const char* kIndexOutOfRange = "Grid index out of range";

}  // namespace

TGridRow::TGridRow(const TGridRow& other) : text_(other.text_), ends_(other.ends_) {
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

void TGridRow::SetCell(int col, std::string_view text) {
    if (col >= StoredCells()) {
        if (text.empty()) {
            return;
        }
        ends_.resize(col + 1, static_cast<uint32_t>(text_.size()));
    }
    size_t start = Start(col);
    size_t oldLen = ends_[col] - start;
    if (oldLen == text.size()) {
        if (!text.empty()) {
            std::memcpy(text_.data() + start, text.data(), text.size());
        }
        return;
    }
    // Grow to the exact size: a grid holds many rows, slack would add up.
    size_t newSize = text_.size() - oldLen + text.size();
    std::string next;
    next.reserve(newSize);
    next.append(text_, 0, start);
    next.append(text);
    next.append(text_, start + oldLen, std::string::npos);
    text_.swap(next);
    int64_t delta = static_cast<int64_t>(text.size()) - static_cast<int64_t>(oldLen);
    for (size_t c = col; c < ends_.size(); ++c) {
        ends_[c] = static_cast<uint32_t>(ends_[c] + delta);
    }
}

void TGridRow::SetCells(std::span<const std::string> values) {
    int n = static_cast<int>(values.size());
    size_t keptFrom = n < StoredCells() ? Start(n) : text_.size();
    size_t total = text_.size() - keptFrom;
    for (const auto& v : values) {
        total += v.size();
    }
    std::string next;
    next.reserve(total);
    std::vector<uint32_t> ends;
    ends.reserve(std::max(n, StoredCells()));
    for (const auto& v : values) {
        next.append(v);
        ends.push_back(static_cast<uint32_t>(next.size()));
    }
    int64_t delta = static_cast<int64_t>(next.size()) - static_cast<int64_t>(keptFrom);
    for (int c = n; c < StoredCells(); ++c) {
        ends.push_back(static_cast<uint32_t>(ends_[c] + delta));
    }
    next.append(text_, keptFrom, std::string::npos);
    text_.swap(next);
    ends_.swap(ends);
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
        text_.resize(Start(cols));
        text_.shrink_to_fit();
        ends_.resize(cols);
        ends_.shrink_to_fit();
    }
    if (objects_ && cols < static_cast<int>(objects_->size())) {
        objects_->resize(cols);
    }
}

void TGridRow::Clear() {
    text_ = std::string();
    ends_ = std::vector<uint32_t>();
    objects_.reset();
}

void TGridRow::Rebuild(const std::vector<std::string>& cells) {
    text_.clear();
    ends_.clear();
    SetCells(cells);
    while (!ends_.empty() && Start(StoredCells() - 1) == ends_.back()) {
        ends_.pop_back();  // trailing empty cells need no room
    }
    text_.shrink_to_fit();
    ends_.shrink_to_fit();
}

void TGridRow::MoveCell(int from, int to) {
    int n = std::max({StoredCells(), from + 1, to + 1});
    std::vector<std::string> cells(n);
    for (int c = 0; c < StoredCells(); ++c) {
        cells[c] = std::string(Cell(c));
    }
    auto move = [from, to](auto& v) {
        if (from < to) {
            std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
        } else if (from > to) {
            std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
        }
    };
    move(cells);
    Rebuild(cells);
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
    std::vector<TGridRow> moved;
    moved.reserve(order.size());
    for (int32_t source : order) {
        moved.push_back(std::move(rows_[source]));
    }
    for (size_t i = 0; i < moved.size(); ++i) {
        rows_[first + i] = std::move(moved[i]);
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

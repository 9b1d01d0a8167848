#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grid/cell_text_reader.h"
#include "grid/grid_model.h"
#include "grid/grid_types.h"

namespace kestrine {

// Compares two key texts: negative, zero or positive as the first sorts before, level with
// or after the second.
using TSortCustom = std::function<int(std::string_view, std::string_view)>;

// Ordinal comparison in UTF-16 code units of two UTF-8 texts; a prefix sorts first.
int CompareOrdinal(std::string_view a, std::string_view b);
// Comparison of texts such as "Item 9" and "Item 10" by the numbers in them.
int CompareNumericExtended(std::string_view s1, std::string_view s2);
// The style a column's texts call for: numeric, else date-time, else time, else normal.
TSortStyle DetectSortStyle(std::span<const std::string_view> texts, const TCellTextReader& reader);

struct TSortPassOptions {
    TSortStyle Style = ssNormal;
    TSortDirection Direction = sdAscending;
    bool CaseSensitive = false;
    const TSortCustom* Custom = nullptr;
    const TCellTextReader* Reader = nullptr;  // nullptr: as machines write them
    // ssNumeric, ssDateTime, ssTime: keys that do not read (empty ones too) sort before every key
    // that does, in text order among themselves, instead of each being compared as text.
    bool UnreadFirst = false;
};

// A reader of cells written by a program: numbers as machines write them, dates in `dates`.
std::shared_ptr<const TCellTextReader> CellTextReader(const TDateForm& dates);

// The comparison of one pass for two key texts, before the tie rule.
int CompareSortKeys(std::string_view a, std::string_view b, const TSortPassOptions& options);

// The key texts of one pass: given as a list, or read from model rows in the order they have
// then. A pass that reads each key once takes them one by one, straight from the rows; the
// list of all of them is gathered only when asked for.
class TSortKeys {
  public:
    explicit TSortKeys(std::span<const std::string_view> texts) : texts_(texts) {}
    TSortKeys(const TGridModel& model, int col, std::span<const int32_t> rows)
        : model_(&model), col_(col), rows_(rows) {}

    size_t size() const { return model_ ? rows_.size() : texts_.size(); }
    std::string_view operator[](size_t i) const {
        return model_ ? model_->Row(rows_[i]).Cell(col_) : texts_[i];
    }
    // Every key, gathered on the first call.
    std::span<const std::string_view> Texts() const;

  private:
    std::span<const std::string_view> texts_;
    const TGridModel* model_ = nullptr;
    int col_ = 0;
    std::span<const int32_t> rows_;
    mutable std::vector<std::string_view> gathered_;
    mutable bool isGathered_ = false;
};

// One sort pass over key texts: returns the positions 0 .. n-1 of the keys in their new
// order. Keys that compare level keep their order, in both directions. Each key is
// converted once, not at every comparison.
std::vector<int32_t> SortPass(const TSortKeys& keys, const TSortPassOptions& options);
inline std::vector<int32_t> SortPass(std::span<const std::string_view> keys,
                                     const TSortPassOptions& options) {
    return SortPass(TSortKeys(keys), options);
}

// The options of the pass over one key column, given the column and its keys in the order
// the rows have then.
using TSortPassFor = std::function<TSortPassOptions(int col, const TSortKeys& keys)>;

// Sorts rows first .. RowCount-1 of the model by the key columns, the first deciding first:
// one stable pass per key, from the last to the first; then the rows take their new places.
// Returns the order: order[i] is the row, numbered as before the sort, that is now row
// first + i. A key outside the columns raises EListError before anything moves.
std::vector<int32_t> SortModelRows(TGridModel& model, int first, std::span<const int> keys,
                                   const TSortPassFor& passFor);

}  // namespace kestrine

#pragma once

// The baseline of the sort benchmarks of the grid and of the detail display: the keys of data
// rows 1 .. n read from the grid's cells and converted once (texts folded as the grid folds
// them, numbers and moments read with the reader given), then std::stable_sort of (key, row)
// pairs, or of ((key, key), row) pairs with a secondary text column. It moves no rows, opens no
// update bracket and looks at no key twice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grid/cell_text_reader.h"
#include "grid/grid_types.h"
#include "grid/widgets/string_grid.h"

namespace kestrine::bench {

template <typename Key>
void StableSortByKey(std::vector<std::pair<Key, int32_t>>& keyed) {
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keyed.data());
}

// The folded copy of a key column, in one buffer.
inline std::vector<std::string_view> FoldedColumn(const TStringGrid& grid, int col,
                                                  std::string& buffer) {
    const int n = grid.RowCount() - 1;
    size_t total = 0;
    for (int r = 1; r <= n; ++r) {
        total += grid.CellView(col, r).size();
    }
    buffer.resize(total);
    std::vector<std::string_view> keys(static_cast<size_t>(n));
    size_t at = 0;
    for (int r = 1; r <= n; ++r) {
        std::string_view cell = grid.CellView(col, r);
        for (size_t i = 0; i < cell.size(); ++i) {
            const char ch = cell[i];
            buffer[at + i] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
        }
        keys[r - 1] = std::string_view(buffer.data() + at, cell.size());
        at += cell.size();
    }
    return keys;
}

// Sorts the keys of `col` (and `secondary`, a text column, unless it is -1) by `style`
// (ssNormal, ssNumeric or ssDateTime). Returns how many keys did not read as the style's values:
// the grid would compare those as texts.
inline int StableSortOfKeys(const TStringGrid& grid, int col, int secondary, TSortStyle style,
                            const TCellTextReader& reader) {
    const int n = grid.RowCount() - 1;
    int unread = 0;
    if (style == ssNumeric) {
        std::vector<std::pair<double, int32_t>> keyed(static_cast<size_t>(n));
        for (int r = 1; r <= n; ++r) {
            unread += !reader.ReadFloat(grid.CellView(col, r), keyed[r - 1].first);
            keyed[r - 1].second = r;
        }
        StableSortByKey(keyed);
    } else if (style == ssDateTime) {
        std::vector<std::pair<int64_t, int32_t>> keyed(static_cast<size_t>(n));
        for (int r = 1; r <= n; ++r) {
            unread += !reader.ReadDateTime(grid.CellView(col, r), keyed[r - 1].first);
            keyed[r - 1].second = r;
        }
        StableSortByKey(keyed);
    } else if (secondary < 0) {
        std::string buffer;
        const std::vector<std::string_view> keys = FoldedColumn(grid, col, buffer);
        std::vector<std::pair<std::string_view, int32_t>> keyed(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            keyed[i] = {keys[i], static_cast<int32_t>(i + 1)};
        }
        StableSortByKey(keyed);
    } else {
        std::string first;
        std::string second;
        const std::vector<std::string_view> a = FoldedColumn(grid, col, first);
        const std::vector<std::string_view> b = FoldedColumn(grid, secondary, second);
        std::vector<std::pair<std::pair<std::string_view, std::string_view>, int32_t>> keyed(
            a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            keyed[i] = {{a[i], b[i]}, static_cast<int32_t>(i + 1)};
        }
        StableSortByKey(keyed);
    }
    return unread;
}

}  // namespace kestrine::bench

// A reply's text loaded into grid rows: the text splits into the result lines CR, LF and CR LF
// end, and each cell is exactly the piece GetPiece gives of its line, whether the rows point
// into the text or take copies; loading cell lists gives the same rows, rows above the load keep
// their cells, and a cell written afterwards changes that cell alone.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "broker/pieces.h"
#include "fuzz/fuzz_input.h"
#include "grid/grid_model.h"

using kestrine::GetPiece;
using kestrine::TGridModel;

namespace {

// The result lines as the reply format states them, apart from the broker's own splitter.
std::vector<std::string_view> ResultLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t brk = text.find_first_of("\r\n", from);
        if (brk == std::string_view::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, brk - from));
        from = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

std::string Expected(std::string_view line, const std::vector<int>& pieceOfColumn, char delimiter,
                     int col) {
    if (col >= static_cast<int>(pieceOfColumn.size()) || pieceOfColumn[col] < 1) {
        return "";
    }
    return GetPiece(line, std::string_view(&delimiter, 1), pieceOfColumn[col]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrine::fuzz::TFuzzInput input(data, size);
    const int cols = 1 + input.Byte() % 12;
    const int firstRow = input.Byte() % 4;
    const int rowsBefore = 1 + input.Byte() % 6;  // a grid has a row at least
    const char delimiter = "^,\t|"[input.Byte() % 4];
    // Piece numbers mostly small (repeats and zeros included), some far past any line's end.
    std::vector<int> pieceOfColumn(input.Byte() % 14);
    for (int& piece : pieceOfColumn) {
        const std::uint8_t b = input.Byte();
        piece = b < 240 ? b % 10 - 1 : (b - 240) * 40;
    }
    const int editCol = input.Byte() % cols;
    const std::uint8_t editRow = input.Byte();
    const std::string edit(input.Take(input.Byte() % 48));
    const std::string text(input.Rest());

    TGridModel grid(cols, rowsBefore);
    for (int r = 0; r < rowsBefore; ++r) {
        for (int c = 0; c < cols; ++c) {
            grid.SetCells(c, r, "before " + std::to_string(r) + "," + std::to_string(c));
        }
    }
    if (firstRow > grid.RowCount()) {
        grid.SetRowCount(firstRow);
    }
    const std::vector<std::string_view> lines = ResultLines(text);
    const int count = grid.SetRowsFromText(firstRow, text, pieceOfColumn, delimiter);
    if (count != static_cast<int>(lines.size()) ||
        grid.RowCount() != std::max(rowsBefore, firstRow + count)) {
        std::abort();
    }

    TGridModel listed(cols, firstRow + count);
    listed.SetRowsFromPieces(firstRow, lines, pieceOfColumn, delimiter);

    auto expected = [&](int c, int r) -> std::string {
        if (r < firstRow) {
            return r < rowsBefore ? "before " + std::to_string(r) + "," + std::to_string(c) : "";
        }
        if (r < firstRow + count) {
            return Expected(lines[r - firstRow], pieceOfColumn, delimiter, c);
        }
        return "before " + std::to_string(r) + "," + std::to_string(c);
    };
    for (int r = 0; r < grid.RowCount(); ++r) {
        for (int c = 0; c < cols; ++c) {
            const std::string want = expected(c, r);
            if (grid.CellView(c, r) != want) {
                std::abort();
            }
            if (r >= firstRow && r < firstRow + count && listed.CellView(c, r) != want) {
                std::abort();
            }
        }
    }

    if (grid.RowCount() > 0) {
        const int r = editRow % grid.RowCount();
        grid.SetCells(editCol, r, edit);
        for (int c = 0; c < cols; ++c) {
            if (grid.CellView(c, r) != (c == editCol ? edit : expected(c, r))) {
                std::abort();
            }
        }
    }
    return 0;
}

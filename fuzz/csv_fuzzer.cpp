// The CSV writer on any cells, loaded from a reply's text or written one by one: read back, its
// lines are the grid's rows and their fields its cells, each line ending in CR LF, and a field
// is quoted exactly when its cell holds a comma, a double quote, CR or LF.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "grid/csv_writer.h"
#include "grid/grid_model.h"

using kestrine::TGridModel;

namespace {

bool NeedsQuotes(std::string_view cell) {
    return cell.find_first_of(",\"\r\n") != std::string_view::npos;
}

// Reads the CSV back as the format states it; aborts on anything the writer must not write.
std::vector<std::vector<std::string>> ReadBack(std::string_view csv) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < csv.size()) {
        std::vector<std::string> row;
        for (;;) {
            std::string cell;
            if (at < csv.size() && csv[at] == '"') {
                ++at;
                for (;;) {
                    if (at >= csv.size()) {
                        std::abort();  // an open quote
                    }
                    if (csv[at] == '"') {
                        if (at + 1 < csv.size() && csv[at + 1] == '"') {
                            cell += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    cell += csv[at++];
                }
                if (!NeedsQuotes(cell)) {
                    std::abort();  // quoted without need
                }
            } else {
                const std::size_t end = csv.find_first_of(",\"\r\n", at);
                if (end == std::string_view::npos || csv[end] == '"' || csv[end] == '\n') {
                    std::abort();  // a bare quote or LF, or no line end
                }
                cell = csv.substr(at, end - at);
                at = end;
            }
            row.push_back(std::move(cell));
            if (at < csv.size() && csv[at] == ',') {
                ++at;
                continue;
            }
            if (csv.substr(at, 2) != "\r\n") {
                std::abort();
            }
            at += 2;
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrine::fuzz::TFuzzInput input(data, size);
    const int cols = 1 + input.Byte() % 8;
    const std::uint8_t mode = input.Byte();
    TGridModel grid(cols, 1 + input.Byte() % 3);
    if (mode % 2 == 0) {
        // A reply's lines, repeated so that the rows run past one batch of the writer.
        std::vector<int> pieceOfColumn(static_cast<std::size_t>(cols));
        for (int& piece : pieceOfColumn) {
            piece = input.Byte() % (cols + 2);
        }
        const int repeat = 1 + input.Byte() % 64;
        const std::string lines(input.Take(input.Byte() * 8u));
        std::string text;
        for (int i = 0; i < repeat; ++i) {
            text += lines + "\r\n";
        }
        grid.SetRowsFromText(1, text, pieceOfColumn, '^');
    }
    // Cells written one by one, over loaded rows too: length-prefixed texts in row order.
    for (int cell = 0; !input.Rest().empty(); ++cell) {
        const std::string text(input.Take(input.Byte() % 64));
        const int row = cell / cols;
        if (row >= grid.RowCount()) {
            grid.SetRowCount(row + 1);
        }
        if (mode & 2) {
            grid.SetCells(cell % cols, row, text);
        }
    }

    std::ostringstream out;
    kestrine::WriteCSV(grid, out);
    const std::vector<std::vector<std::string>> read = ReadBack(out.str());
    if (static_cast<int>(read.size()) != grid.RowCount()) {
        std::abort();
    }
    for (int r = 0; r < grid.RowCount(); ++r) {
        if (static_cast<int>(read[r].size()) != cols) {
            std::abort();
        }
        for (int c = 0; c < cols; ++c) {
            if (read[r][c] != grid.CellView(c, r)) {
                std::abort();
            }
        }
    }
    return 0;
}

#pragma once

// Reads an .xlsx file back with openpyxl (python3-openpyxl), as a spreadsheet would, so tests
// check what a reader of the file sees rather than what the writer meant.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestrine::test {

// One cell: its type as openpyxl gives it ("str", "int", "float", "datetime"), its value
// ("2018-07-30" for a date) and its number format.
struct TReadCell {
    std::string Type;
    std::string Value;
    std::string Format;
};

struct TReadWorkbook {
    bool Opened = false;
    std::string Error;
    int Rows = 0;
    int Cols = 0;
    std::string Frozen;      // "A2"
    std::string AutoFilter;  // "A1:C4"
    bool HeadingBold = false;
    std::vector<double> Widths;                      // by column from 0
    std::map<std::pair<int, int>, TReadCell> Cells;  // by (row, column) from 0; empty cells absent

    const TReadCell& At(int row, int col) const {
        static const TReadCell none;
        const auto found = Cells.find({row, col});
        return found == Cells.end() ? none : found->second;
    }
};

inline constexpr const char* kWorkbookReaderScript = R"(
import sys, openpyxl
from openpyxl.utils import get_column_letter
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
print("size", sheet.max_row, sheet.max_column)
print("frozen", sheet.freeze_panes)
print("filter", sheet.auto_filter.ref)
print("bold", int(all(c.font.b for c in sheet[1] if c.value is not None)))
for c in range(1, sheet.max_column + 1):
    print("width", sheet.column_dimensions[get_column_letter(c)].width)
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        value = cell.value.date().isoformat() if cell.is_date else str(cell.value)
        print("cell", cell.row - 1, cell.column - 1, type(cell.value).__name__,
              cell.number_format, value.replace("\n", "\\n"), sep="\t")
)";

inline TReadWorkbook ReadWorkbook(const std::filesystem::path& file) {
    TReadWorkbook book;
    const std::filesystem::path script = file.string() + ".read.py";
    std::ofstream(script) << kWorkbookReaderScript;
    // openpyxl is Debian's package, for Debian's interpreter (not one that PATH may put first).
    const std::string command =
        "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        book.Opened = ::pclose(pipe) == 0;
    }
    std::filesystem::remove(script);
    if (!book.Opened) {
        book.Error = output;
        return book;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "size") {
            in >> book.Rows >> book.Cols;
        } else if (what == "frozen") {
            in >> book.Frozen;
        } else if (what == "filter") {
            in >> book.AutoFilter;
        } else if (what == "bold") {
            int bold = 0;
            in >> bold;
            book.HeadingBold = bold != 0;
        } else if (what == "width") {
            double width = 0;
            in >> width;
            book.Widths.push_back(width);
        } else if (what == "cell") {
            std::vector<std::string> fields;
            std::string field;
            while (std::getline(in, field, '\t')) {
                fields.push_back(field);
            }
            // fields[0] is the empty text between "cell" and its tab
            if (fields.size() >= 6) {
                book.Cells[{std::stoi(fields[1]), std::stoi(fields[2])}] = {fields[3], fields[5],
                                                                            fields[4]};
            }
        }
    }
    return book;
}

}  // namespace kestrine::test

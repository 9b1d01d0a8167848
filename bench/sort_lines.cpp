// Sorts a file of caret lines by one field the way the grid does, as a whole process to set
// against GNU sort: reads the file, fills a grid model from the lines (one pass per line),
// sorts the rows by the field (byte order, stable), writes the rows back as caret lines.
//
//     sort_lines FIELD COLUMNS INPUT OUTPUT
//
// FIELD counts from 1 as sort's -k does; every line is taken as COLUMNS fields, so a file whose
// lines all have that many comes out byte for byte as `LC_ALL=C sort -s -t'^' -kFIELD,FIELD`.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_model.h"
#include "grid/sorting.h"

namespace {

using namespace kestrine;

bool ReadFile(const char* path, std::string& text) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    text.resize(static_cast<std::size_t>(size));
    const bool ok = std::fread(text.data(), 1, text.size(), f) == text.size();
    std::fclose(f);
    return ok;
}

int Usage() {
    std::fprintf(stderr, "usage: sort_lines FIELD COLUMNS INPUT OUTPUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        return Usage();
    }
    const int field = std::atoi(argv[1]);
    const int columns = std::atoi(argv[2]);
    if (field < 1 || columns < field) {
        return Usage();
    }
    std::string text;
    if (!ReadFile(argv[3], text)) {
        std::fprintf(stderr, "sort_lines: cannot read %s\n", argv[3]);
        return 1;
    }
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.emplace_back(text.data() + at, end - at);
        at = end + 1;
    }

    // Never freed: the process ends next, and the system takes its memory back at once.
    auto* model = new TGridModel(columns, static_cast<int>(std::max<std::size_t>(lines.size(), 1)));
    std::vector<int> pieceOfColumn(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        pieceOfColumn[c] = c + 1;
    }
    model->SetRowsFromPieces(0, lines, pieceOfColumn, '^');
    const int keys[] = {field - 1};
    SortModelRows(*model, 0, keys, [](int, std::span<const std::string_view>) {
        TSortPassOptions pass;
        pass.CaseSensitive = true;
        return pass;
    });

    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "sort_lines: cannot write %s\n", argv[4]);
        return 1;
    }
    std::size_t size = 0;
    for (std::size_t r = 0; r < lines.size(); ++r) {
        size += model->Row(static_cast<int>(r)).TextSize() + static_cast<std::size_t>(columns);
    }
    std::string buffer(size, '\0');
    char* p = buffer.data();
    for (std::size_t r = 0; r < lines.size(); ++r) {
        const TGridRow& row = model->Row(static_cast<int>(r));
        for (int c = 0; c < columns; ++c) {
            if (c > 0) {
                *p++ = '^';
            }
            const std::string_view cell = row.Cell(c);
            std::memcpy(p, cell.data(), cell.size());
            p += cell.size();
        }
        *p++ = '\n';
    }
    std::fwrite(buffer.data(), 1, static_cast<std::size_t>(p - buffer.data()), out);
    return std::fclose(out) == 0 ? 0 : 1;
}

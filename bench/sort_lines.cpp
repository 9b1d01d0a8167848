// Sorts a file of caret lines by one field the way the grid does, as a whole process to set
// against GNU sort: reads the file, fills a grid model from its lines (one pass over the text),
// sorts the rows by the field (byte order, stable), writes the rows back as caret lines. The
// model takes the file's text over: its rows point into it.
//
//     sort_lines FIELD COLUMNS INPUT OUTPUT
//
// FIELD counts from 1 as sort's -k does; every line is taken as COLUMNS fields, so a file whose
// lines all have that many comes out byte for byte as `LC_ALL=C sort -s -t'^' -kFIELD,FIELD`.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_model.h"
#include "grid/short_copy.h"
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
    // Never freed: the process ends next, and the system takes its memory back at once.
    auto* model = new TGridModel(columns, 1);
    std::vector<int> pieceOfColumn(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        pieceOfColumn[c] = c + 1;
    }
    // The lines end in LF only, so the result lines are the file's lines.
    const int lines = model->SetRowsFromText(0, std::move(text), pieceOfColumn, '^');
    const int keys[] = {field - 1};
    SortModelRows(*model, 0, keys, [](int, const TSortKeys&) {
        TSortPassOptions pass;
        pass.CaseSensitive = true;
        return pass;
    });

    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "sort_lines: cannot write %s\n", argv[4]);
        return 1;
    }
    // Through one buffer used again and again: fresh memory the size of the output would cost
    // more in first touches than the copy. The rows' lines lie in the text in the order read,
    // so each is asked for a few rows ahead.
    constexpr std::size_t kBuffer = std::size_t{1} << 20;
    std::vector<char> buffer(kBuffer);
    std::size_t used = 0;
    bool written = true;
    constexpr int kAhead = 8;
    for (int r = 0; r < lines; ++r) {
        if (r + kAhead < lines) {
            model->Row(r + kAhead).Prefetch();
        }
        const TGridRow& row = model->Row(r);
        const std::size_t size = row.TextSize() + static_cast<std::size_t>(columns);
        if (used + size > buffer.size()) {
            written = written && std::fwrite(buffer.data(), 1, used, out) == used;
            used = 0;
            buffer.resize(std::max(buffer.size(), size));
        }
        char* p = buffer.data() + used;
        for (int c = 0; c < columns; ++c) {
            if (c > 0) {
                *p++ = '^';
            }
            const std::string_view cell = row.Cell(c);
            CopyShort(p, cell.data(), cell.size());
            p += cell.size();
        }
        *p++ = '\n';
        used = static_cast<std::size_t>(p - buffer.data());
    }
    written = written && std::fwrite(buffer.data(), 1, used, out) == used;
    return std::fclose(out) == 0 && written ? 0 : 1;
}

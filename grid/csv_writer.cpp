#include "grid/csv_writer.h"

#include <algorithm>
#include <array>

#include "grid/grid_model.h"

namespace kestrine {

namespace {

constexpr std::array<bool, 256> MakeSpecial() {
    std::array<bool, 256> t{};
    t[','] = t['"'] = t['\r'] = t['\n'] = true;
    return t;
}
constexpr std::array<bool, 256> kSpecial = MakeSpecial();

bool NeedsQuotes(std::string_view s) {
    for (char c : s) {
        if (kSpecial[static_cast<unsigned char>(c)]) {
            return true;
        }
    }
    return false;
}

void AppendQuoted(std::string& out, std::string_view cell) {
    out.push_back('"');
    for (char c : cell) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

void AppendCsvField(std::string& out, std::string_view cell) {
    if (NeedsQuotes(cell)) {
        AppendQuoted(out, cell);
    } else {
        out.append(cell);
    }
}

void WriteCSV(const TGridModel& model, std::ostream& out) {
    constexpr size_t kFlushAt = 1 << 20;
    std::string buffer;
    buffer.reserve(kFlushAt + 64 * 1024);
    int cols = model.ColCount();
    for (int r = 0; r < model.RowCount(); ++r) {
        const TGridRow& row = model.Row(r);
        int stored = std::min(row.StoredCells(), cols);
        for (int c = 0; c < cols; ++c) {
            if (c > 0) {
                buffer.push_back(',');
            }
            if (c < stored) {
                AppendCsvField(buffer, row.Cell(c));
            }
        }
        buffer.append("\r\n");
        if (buffer.size() >= kFlushAt) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (!out) {
                throw std::ios_base::failure("write failed");
            }
            buffer.clear();
        }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.flush();
    if (!out) {
        throw std::ios_base::failure("write failed");
    }
}

}  // namespace kestrine

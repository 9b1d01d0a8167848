#include "grid/csv_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "grid/grid_model.h"
#include "grid/short_copy.h"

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

// Whether any byte of the text is a comma, a double quote, CR or LF; eight bytes at a time.
bool AnySpecial(std::string_view s) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    auto hasByte = [](uint64_t word, uint8_t b) {
        uint64_t x = word ^ (kOnes * b);
        return ((x - kOnes) & ~x & kHigh) != 0;
    };
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (hasByte(word, ',') || hasByte(word, '"') || hasByte(word, '\r') ||
            hasByte(word, '\n')) {
            return true;
        }
    }
    for (; i < s.size(); ++i) {
        if (kSpecial[static_cast<unsigned char>(s[i])]) {
            return true;
        }
    }
    return false;
}

}  // namespace

void WriteCSV(const TGridModel& model, std::ostream& out) {
    constexpr size_t kBlock = 1 << 20;
    std::vector<char> buffer(kBlock);
    size_t used = 0;
    auto flush = [&] {
        out.write(buffer.data(), static_cast<std::streamsize>(used));
        if (!out) {
            throw std::ios_base::failure("write failed");
        }
        used = 0;
    };
    const int cols = model.ColCount();
    constexpr int kAhead = 16;
    for (int r = 0; r < std::min(kAhead, model.RowCount()); ++r) {
        model.Row(r).Prefetch();
    }
    for (int r = 0; r < model.RowCount(); ++r) {
        if (r + kAhead < model.RowCount()) {
            model.Row(r + kAhead).Prefetch();
        }
        const TGridRow& row = model.Row(r);
        const int stored = std::min(row.StoredCells(), cols);
        const std::string_view all = row.AllText();
        // Room for the worst case: every cell quoted and every byte a doubled quote.
        const size_t worst = 2 * all.size() + 3 * static_cast<size_t>(cols) + 2;
        if (used + worst > buffer.size()) {
            flush();
            if (worst > buffer.size()) {
                buffer.resize(worst);
            }
        }
        char* p = buffer.data() + used;
        const bool special = AnySpecial(all);
        for (int c = 0; c < cols; ++c) {
            if (c > 0) {
                *p++ = ',';
            }
            if (c >= stored) {
                continue;
            }
            std::string_view cell = row.Cell(c);
            if (special && NeedsQuotes(cell)) {
                *p++ = '"';
                for (char ch : cell) {
                    if (ch == '"') {
                        *p++ = '"';
                    }
                    *p++ = ch;
                }
                *p++ = '"';
            } else {
                CopyShort(p, cell.data(), cell.size());
                p += cell.size();
            }
        }
        *p++ = '\r';
        *p++ = '\n';
        used = static_cast<size_t>(p - buffer.data());
    }
    flush();
    out.flush();
    if (!out) {
        throw std::ios_base::failure("write failed");
    }
}

}  // namespace kestrine

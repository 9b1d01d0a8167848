#include "cli/order_rows.h"

#include "broker/pieces.h"
#include "broker/reply_reader.h"
#include "cli/row_output.h"

namespace kestrine::cli {

TOrderLineCells::TOrderLineCells(const TDateLocale& locale) : FLocale(locale) {
    for (int c = 0; c < kOrderColumns; ++c) {
        FStartOfColumn[c] = OrderColumns()[c].Piece - 1;
    }
}

template <typename Pos>
bool TOrderLineCells::SplitAt(std::string_view line, TStarts<Pos>& starts) {
    const char* const end = line.data() + line.size();
    std::size_t found = 0;
    if (SplitPieceStarts<true>(line.data(), end, '^', kOrderColumns, starts.data(), found) != end) {
        return false;
    }
    FinishPieceStarts(starts.data(), found, kOrderColumns, line.size());
    for (int c = 0; c < kOrderColumns; ++c) {
        FCells[c] = PieceAtStarts(line.data(), starts.data(), FStartOfColumn[c]);
    }
    return true;
}

bool TOrderLineCells::SplitLong(std::string_view line) {
    if (FindLineBreak(line.data(), line.data() + line.size()) != line.data() + line.size()) {
        return false;
    }
    for (int c = 0; c < kOrderColumns; ++c) {
        std::size_t from = 0;
        for (int k = 0; k < FStartOfColumn[c] && from != std::string_view::npos; ++k) {
            from = line.find('^', from);
            from = from == std::string_view::npos ? from : from + 1;
        }
        FCells[c] = from == std::string_view::npos ? std::string_view()
                                                   : line.substr(from, line.find('^', from) - from);
    }
    return true;
}

bool TOrderLineCells::Split(std::string_view line) {
    // An offset is at most the line's length plus one.
    const bool split = line.size() < 0xFF          ? SplitAt(line, FStarts8)
                       : line.size() < 0xFFFF      ? SplitAt(line, FStarts16)
                       : line.size() < 0xFFFFFFFFu ? SplitAt(line, FStarts32)
                                                   : SplitLong(line);
    if (split) {
        FCells[kDateColumn] = OrderDateText(FCells[kDateColumn], FLocale, FDates);
    }
    return split;
}

void WriteOrderLines(std::span<const std::string_view> lines, TOrderLineCells& cells,
                     TRowOutput& output) {
    for (const std::string_view line : lines) {
        if (cells.Split(line)) {
            output.WriteRow(cells.Cells(), line);
            continue;
        }
        // As the reply's text of these lines, each ending in LF, splits: a line ending in LF
        // gives an empty row after it.
        ForEachResultLine(line, [&](std::string_view part) {
            cells.Split(part);
            output.WriteRow(cells.Cells(), part);
        });
        if (line.back() == '\n') {
            cells.Split({});
            output.WriteRow(cells.Cells(), {});
        }
    }
}

}  // namespace kestrine::cli

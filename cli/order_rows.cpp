#include "cli/order_rows.h"

#include <limits>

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
const char* TOrderLineCells::SplitAt(const char* p, const char* end, TStarts<Pos>& starts) {
    // An offset is at most the line's length plus one.
    constexpr std::size_t kLongest = std::numeric_limits<Pos>::max() - 1u;
    const char* const stop = static_cast<std::size_t>(end - p) > kLongest ? p + kLongest : end;
    std::size_t found = 0;
    const char* const lineEnd =
        SplitPieceStarts<true>(p, stop, '^', kOrderColumns, starts.data(), found);
    if (lineEnd == stop && stop != end) {
        return nullptr;
    }
    FinishPieceStarts(starts.data(), found, kOrderColumns, static_cast<std::size_t>(lineEnd - p));
    for (int c = 0; c < kOrderColumns; ++c) {
        FCells[c] = PieceAtStarts(p, starts.data(), FStartOfColumn[c]);
    }
    return lineEnd;
}

const char* TOrderLineCells::SplitLong(const char* p, const char* end) {
    const char* const lineEnd = FindLineBreak(p, end);
    const std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
    for (int c = 0; c < kOrderColumns; ++c) {
        std::size_t from = 0;
        for (int k = 0; k < FStartOfColumn[c] && from != std::string_view::npos; ++k) {
            from = line.find('^', from);
            from = from == std::string_view::npos ? from : from + 1;
        }
        FCells[c] = from == std::string_view::npos ? std::string_view()
                                                   : line.substr(from, line.find('^', from) - from);
    }
    return lineEnd;
}

const char* TOrderLineCells::Split(const char* p, const char* end) {
    const char* lineEnd = SplitAt(p, end, FStarts8);
    if (lineEnd == nullptr) {
        lineEnd = SplitAt(p, end, FStarts16);
    }
    if (lineEnd == nullptr) {
        lineEnd = SplitAt(p, end, FStarts32);
    }
    if (lineEnd == nullptr) {
        lineEnd = SplitLong(p, end);
    }
    FCells[kDateColumn] = OrderDateText(FCells[kDateColumn], FLocale, FDates);
    return lineEnd;
}

std::size_t WriteOrderText(std::string_view text, TOrderLineCells& cells, TRowOutput& output) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t rows = 0;
    // As ForEachResultLine splits: CR, LF and CR LF end a line; a break at the end starts none.
    while (p < end) {
        const char* const lineEnd = cells.Split(p, end);
        output.WriteRow(cells.Cells(), std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
        ++rows;
        if (lineEnd == end) {
            break;
        }
        p = lineEnd + 1;
        if (*lineEnd == '\r' && p < end && *p == '\n') {
            ++p;
        }
    }
    return rows;
}

}  // namespace kestrine::cli

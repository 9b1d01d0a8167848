/*
 * Takes reply text apart line by line and hands each line's cells to the row output without
 * building a grid. WriteOrderText drives the loop: Split finds the line's end and its '^' pieces,
 * swaps the date piece for its formatted text, and WriteRow gets the cells with the line they lie
 * in. The cells are views into the text and the date cache, so a row must be written before the
 * next Split.
 */
#include "cli/order_rows.h"

#include <limits>

#include "broker/pieces.h"
#include "broker/reply_reader.h"
#include "cli/row_output.h"

namespace kestrine::cli {

// The locale is kept by reference, so it must outlive this object. Pieces count from 1 and start
// entries from 0: piece 3 reads entry 2.
TOrderLineCells::TOrderLineCells(const TDateLocale& locale) : FLocale(locale) {
    for (int c = 0; c < kOrderColumns; ++c) {
        FStartOfColumn[c] = OrderColumns()[c].Piece - 1;
    }
}

template <typename Pos>
const char* TOrderLineCells::SplitAt(const char* p, const char* end, TStarts<Pos>& starts,
                                     char watched) {
    // An offset is at most the line's length plus one.
    constexpr std::size_t kLongest = std::numeric_limits<Pos>::max() - 1u;
    // With uint8_t offsets the scan stops after 254 bytes, as an offset of 255 must still fit.
    // Stopping there short of end means the line may go on, and null makes Split try the next
    // width.
    const char* const stop = static_cast<std::size_t>(end - p) > kLongest ? p + kLongest : end;
    std::size_t found = 0;
    TWatchedByte watch{watched};
    const char* const lineEnd = SplitPieceStarts<true>(p, stop, '^', kOrderColumns, starts.data(),
                                                       found, watched != '\0' ? &watch : nullptr);
    if (lineEnd == stop && stop != end) {
        return nullptr;
    }
    if (watched != '\0') {
        FWatchedSeen = watch.Seen;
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
        // Steps past one '^' for each piece before the column's. For "A^B" and entry 2 the second
        // search finds none and the cell is empty; npos is kept as it is, since adding 1 would
        // wrap it to 0.
        for (int k = 0; k < FStartOfColumn[c] && from != std::string_view::npos; ++k) {
            from = line.find('^', from);
            from = from == std::string_view::npos ? from : from + 1;
        }
        FCells[c] = from == std::string_view::npos ? std::string_view()
                                                   : line.substr(from, line.find('^', from) - from);
    }
    return lineEnd;
}

const char* TOrderLineCells::Split(const char* p, const char* end, char watched) {
    FWatchedSeen.reset();
    const char* lineEnd = SplitAt(p, end, FStarts8, watched);
    if (lineEnd == nullptr) {
        lineEnd = SplitAt(p, end, FStarts16, watched);
    }
    if (lineEnd == nullptr) {
        lineEnd = SplitAt(p, end, FStarts32, watched);
    }
    if (lineEnd == nullptr) {
        lineEnd = SplitLong(p, end);
    }
    // Lines come in date order: the date's text, and the look for the watched byte in it,
    // change only with its piece.
    const std::string_view piece = FCells[kDateColumn];
    if (!FDates.Valid || FDates.Piece != piece || FDateWatchedFor != watched) {
        OrderDateText(piece, FLocale, FDates);
        FDateWatchedFor = watched;
        FDateWatched = watched != '\0' && FDates.Text.find(watched) != std::string::npos;
    }
    FCells[kDateColumn] = FDates.Text;
    // Asks whether the split reported at all, not what it reported. The date's text lies outside
    // the line, so a watched byte in it has to be added here; after SplitLong the answer stays
    // empty and WriteRow looks for itself.
    if (FWatchedSeen && FDateWatched) {
        FWatchedSeen = true;
    }
    return lineEnd;
}

std::size_t WriteOrderText(std::string_view text, TOrderLineCells& cells, TRowOutput& output) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t rows = 0;
    const char watched = output.PlainUnless();
    // As ForEachResultLine splits: CR, LF and CR LF end a line; a break at the end starts none.
    while (p < end) {
        const char* const lineEnd = cells.Split(p, end, watched);
        const std::optional<bool> seen = cells.WatchedSeen();
        output.WriteRow(cells.Cells(), std::string_view(p, static_cast<std::size_t>(lineEnd - p)),
                        seen ? std::optional<bool>(!*seen) : std::nullopt);
        ++rows;
        if (lineEnd == end) {
            break;
        }
        p = lineEnd + 1;
        // CR LF counts as one break, while "a\n\nb" gives three rows.
        if (*lineEnd == '\r' && p < end && *p == '\n') {
            ++p;
        }
    }
    return rows;
}

}  // namespace kestrine::cli

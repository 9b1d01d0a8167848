#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orders/display_dates.h"
#include "orders/display_logic.h"

namespace kestrine::cli {

class TRowOutput;

// The cells of order lines as the display's grid shows a reply: each column's piece of the line
// split at '^', the date's piece written in the short date format. Nothing is copied but a
// date: the cells point into the line.
class TOrderLineCells {
  public:
    explicit TOrderLineCells(const TDateLocale& locale);

    // Takes apart the line that starts at p and ends at its first CR or LF, or at end; returns
    // where it ends. A watched byte (not 0) is looked for in the same pass.
    const char* Split(const char* p, const char* end, char watched = '\0');
    // The cells of the line split last, valid while it and this live and until the next Split.
    std::span<const std::string_view> Cells() const { return FCells; }
    // Whether a cell of the line split last may hold the watched byte, when the split knows.
    std::optional<bool> WatchedSeen() const { return FWatchedSeen; }

  private:
    // Room for the starts of the pieces and what the split may write past them.
    template <typename Pos>
    using TStarts = std::array<Pos, kOrderColumns + 17>;

    // Offsets as narrow as the line allows: fewer bytes stored for each delimiter. Null when
    // the line goes on past what Pos holds.
    template <typename Pos>
    const char* SplitAt(const char* p, const char* end, TStarts<Pos>& starts, char watched);
    // A line past 32-bit offsets (no reply line comes near), a piece at a time.
    const char* SplitLong(const char* p, const char* end);

    const TDateLocale& FLocale;
    std::array<int32_t, kOrderColumns> FStartOfColumn{};  // the piece's start entry, from 0
    TStarts<uint8_t> FStarts8{};
    TStarts<uint16_t> FStarts16{};
    TStarts<uint32_t> FStarts32{};
    std::array<std::string_view, kOrderColumns> FCells;
    std::optional<bool> FWatchedSeen;
    char FDateWatchedFor = '\0';  // the byte FDateWatched was looked for
    bool FDateWatched = false;    // the cached date's text holds it
    TDateCache FDates;
};

// Writes a row for each line of text (split as a reply's text is split into result lines) to
// the output, as a grid of them would be written, each line taken apart where it lies. Returns
// the rows written.
std::size_t WriteOrderText(std::string_view text, TOrderLineCells& cells, TRowOutput& output);

}  // namespace kestrine::cli

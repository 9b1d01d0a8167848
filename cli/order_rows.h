#pragma once

#include <array>
#include <cstdint>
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

    // Takes the line apart; false (and no cells) when it holds a line break.
    bool Split(std::string_view line);
    // The cells of the line split last, valid while it and this live and until the next Split.
    std::span<const std::string_view> Cells() const { return FCells; }

  private:
    // Room for the starts of the pieces and what the split may write past them.
    template <typename Pos>
    using TStarts = std::array<Pos, kOrderColumns + 17>;

    // Offsets as narrow as the line allows: fewer bytes stored for each delimiter.
    template <typename Pos>
    bool SplitAt(std::string_view line, TStarts<Pos>& starts);
    // A line past 32-bit offsets (no reply line comes near), a piece at a time.
    bool SplitLong(std::string_view line);

    const TDateLocale& FLocale;
    std::array<int32_t, kOrderColumns> FStartOfColumn{};  // the piece's start entry, from 0
    TStarts<uint8_t> FStarts8{};
    TStarts<uint16_t> FStarts16{};
    TStarts<uint32_t> FStarts32{};
    std::array<std::string_view, kOrderColumns> FCells;
    TDateCache FDates;
};

// Writes the rows of order lines to the output, as a grid of them would be written: a line
// holding line breaks gives the rows a reply's text of it would (the lines from the broker hold
// none).
void WriteOrderLines(std::span<const std::string_view> lines, TOrderLineCells& cells,
                     TRowOutput& output);

}  // namespace kestrine::cli

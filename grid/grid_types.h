#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "broker/errors.h"  // EConvertError

namespace kestrine {

// Options of the string grid, as a set of flags.
enum TGridOption : uint32_t {
    goFixedVertLine = 1u << 0,
    goFixedHorzLine = 1u << 1,
    goVertLine = 1u << 2,
    goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4,
    goDrawFocusSelected = 1u << 5,
    goRowSizing = 1u << 6,
    goColSizing = 1u << 7,
    goRowMoving = 1u << 8,
    goColMoving = 1u << 9,
    goEditing = 1u << 10,
    goTabs = 1u << 11,
    goRowSelect = 1u << 12,
    goAlwaysShowEditor = 1u << 13,
    goThumbTracking = 1u << 14,
    goFixedColClick = 1u << 15,
    goFixedRowClick = 1u << 16,
};
using TGridOptions = uint32_t;

// State of a cell while it is drawn.
enum TGridDrawStateFlag : uint32_t {
    gdSelected = 1u << 0,
    gdFocused = 1u << 1,
    gdFixed = 1u << 2,
};
using TGridDrawState = uint32_t;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TVertAlignment { taTopJustify, taBottomJustify, taMiddle };
enum TCellBevelStyle { cbNone, cbRaised, cbLowered };

enum TSortStyle {
    ssAutomatic,
    ssNormal,
    ssNumeric,
    ssNumericExtended,
    ssDateTime,
    ssTime,
    ssCustom
};
enum TSortDirection { sdAscending, sdDescending };
enum TExtGridState { gsSorting, gsLoading, gsNormal };
enum TPrintRange { prAllPages, prSelection, prPageNums };

// How a program writes the dates of its cells, when that is not how the grid's locale writes
// them: the short date pattern (d, dd, M, MM, MMM, MMMM, yy, yyyy; text in single quotes and
// every other character literal, as in "MM/dd/yy") and the month names, as UTF-8.
struct TDateForm {
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
    std::string ShortDateFormat;
};

// Cell rectangle in column/row numbers, both ends included.
struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TGridRect&) const = default;
};

// A cell address or a grid operation out of range ("Grid index out of range").
class EInvalidGridOperation : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An index outside a list ("List index out of bounds (n)").
class EListError : public std::out_of_range {
  public:
    using std::out_of_range::out_of_range;
};

// The printer could not start or finish a job.
class EPrinterError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestrine

#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kestrine {

// The place of the detail display as the user left it, kept per user in the settings store and
// restored at the next start.
struct TGridLayout {
    std::vector<int> Order;   // the column shown at each position
    std::vector<int> Widths;  // by column (not position), in pixels
    bool operator==(const TGridLayout&) const = default;
};

struct TDisplayLayout {
    bool HasGeometry = false;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::optional<TGridLayout> Orders;  // the main grid
    std::optional<TGridLayout> Items;   // the item grid
    int SortColumn = -1;                // of the main grid, by column; -1: none
    bool SortDescending = false;
    std::string ExportFolder;
    std::array<std::string, 3> CustomChoices;  // the boxes' texts
    bool operator==(const TDisplayLayout&) const = default;
};

// The layout's key, below the display's settings.
inline constexpr const char* kLayoutKey = "Software\\Orvane\\Kestrine\\Display\\Layout";
// Raised whenever the saved form changes: an older layout is then ignored.
inline constexpr int kLayoutVersion = 1;

// What the saved grids were made for: the count and headings of both grids' columns. A layout
// saved for another column set is ignored whole.
std::string LayoutColumnSet();

// The layout in the store, or an empty one when there is none, when it was saved by another
// version or for another column set. A value that does not read (garbage text, a column order
// that is no arrangement of the columns, a size out of range) is left out alone.
TDisplayLayout LoadLayout();
// Saved whole, with the version and the column set.
void SaveLayout(const TDisplayLayout& layout);
// Forgets the saved layout: the next start opens as designed.
void ForgetLayout();

}  // namespace kestrine

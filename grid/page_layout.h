#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrine {

// One row placed on a page: Y is the row's top in target units.
struct TPrintedRow {
    int Row = 0;
    int Y = 0;
    bool operator==(const TPrintedRow&) const = default;
};

struct TPrintedPage {
    int Number = 0;      // counts every page of the run, from 1
    int PageInBand = 0;  // from 1 in each band
    int Band = 0;        // from 1
    int FirstCol = 0;    // the band's columns
    int LastCol = 0;
    std::vector<TPrintedRow> Rows;  // the header row 0 first, then the data rows
};

struct TPageLayoutInput {
    int PageWidth = 0;  // printable width and height in target units
    int PageHeight = 0;
    int ScaleX = 1;  // target units per screen pixel
    int ScaleY = 1;
    std::vector<int> ColWidths;         // screen pixels; -1 for a hidden column
    std::function<int(int)> RowHeight;  // screen pixels of any row, rows past the grid too
    int64_t FromRow = 1;
    int64_t ToRow = 0;
};

struct TPageLayout {
    std::vector<TPrintedPage> Pages;
    int BandCount = 0;
};

// Columns are cut into bands that fit the page width (a column wider than the page is a
// band of its own); each band's rows run down as many pages as they need, every page
// beginning with the header row.
TPageLayout LayOutPages(const TPageLayoutInput& input);

// The blank screen pixels between two printed columns, so that a text that fills its column
// does not run into the next one.
inline constexpr int kPrintColumnGap = 6;
// What a column takes of the page width, in target units: its width, its line and the gap; a
// hidden column (width -1) takes nothing.
inline int64_t PrintedColumnStep(int colWidth, int scaleX) {
    return colWidth < 0 ? 0 : static_cast<int64_t>(colWidth + 1 + kPrintColumnGap) * scaleX;
}

// First and last column of each band.
std::vector<std::pair<int, int>> ColumnBands(const std::vector<int>& colWidths, int pageWidth,
                                             int scaleX);

// "Page 3", or "Page 3-2" for page 3 of band 2 when the columns need several bands.
std::string PageNumberText(int pageInBand, int band, bool severalBands);

// Where the page title and the page number are written, given their widths in screen pixels.
inline int PageTitleX(int pageWidth, int scaleX, int titleWidth) {
    return pageWidth / 2 - (titleWidth / 2) * scaleX;
}
inline int PageNumberX(int pageWidth, int scaleX, int numberWidth) {
    return pageWidth - (numberWidth + 10) * scaleX;
}
inline int PageNumberY(int pageHeight, int scaleY) {
    return pageHeight - 19 * scaleY;
}

}  // namespace kestrine

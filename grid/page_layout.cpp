/*
 * Splits a grid into printed pages. The columns are cut into bands by width, then the rows FromRow
 * to ToRow are run down each band afresh, so one band's pages are complete before the next begins.
 * Only positions are worked out here; nothing is drawn or kept between calls.
 */
#include "grid/page_layout.h"

#include <algorithm>

namespace kestrine {

std::vector<std::pair<int, int>> ColumnBands(const std::vector<int>& colWidths, int pageWidth,
                                             int scaleX) {
    std::vector<std::pair<int, int>> bands;
    int count = static_cast<int>(colWidths.size());
    int first = 0;
    while (first < count) {
        // Taken without a width test, so a band has at least one column and the outer loop moves
        // on. Widths 100, 100, 100 at scale 1 step by 107: on a 220 page, 214 fits and 321 does
        // not, giving bands 0-1 and 2-2.
        int64_t sum = PrintedColumnStep(colWidths[first], scaleX);
        int last = first;
        while (last + 1 < count) {
            const int64_t step = PrintedColumnStep(colWidths[last + 1], scaleX);
            const int64_t next = sum + step;
            if (next > pageWidth && step > 0) {  // a hidden column stays with the band
                break;
            }
            sum = next;
            ++last;
        }
        bands.emplace_back(first, last);
        first = last + 1;
    }
    return bands;
}

std::string PageNumberText(int pageInBand, int band, bool severalBands) {
    std::string text = "Page " + std::to_string(pageInBand);
    if (severalBands) {
        text += "-" + std::to_string(band);
    }
    return text;
}

TPageLayout LayOutPages(const TPageLayoutInput& input) {
    TPageLayout layout;
    auto bands = ColumnBands(input.ColWidths, input.PageWidth, input.ScaleX);
    layout.BandCount = static_cast<int>(bands.size());
    const int top = 20 * input.ScaleY;
    const int limit = input.PageHeight - 20 * input.ScaleY;
    auto height = [&](int64_t row) {
        // With no RowHeight callback, or a negative height, a row takes no space.
        int h = input.RowHeight ? input.RowHeight(static_cast<int>(row)) : 0;
        return std::max(0, h) * input.ScaleY;
    };
    int number = 0;
    int band = 0;
    for (const std::pair<int, int>& cols : bands) {
        // Plain names: clang before 16 cannot capture a structured binding in the lambda below.
        const int firstCol = cols.first;
        const int lastCol = cols.second;
        ++band;
        int inBand = 0;
        TPrintedPage page;
        auto startPage = [&]() {
            page = TPrintedPage();
            page.Number = ++number;
            page.PageInBand = ++inBand;
            page.Band = band;
            page.FirstCol = firstCol;
            page.LastCol = lastCol;
            page.Rows.push_back({0, top});
        };
        // Started before the rows, so an empty row range still gives each band one page with the
        // header.
        startPage();
        int64_t y = top;
        for (int64_t k = input.FromRow; k <= input.ToRow; ++k) {
            y += height(k);
            // A row too tall for any page still goes on a page of its own.
            if (y <= limit || page.Rows.size() == 1) {
                page.Rows.push_back({static_cast<int>(k), static_cast<int>(y)});
                continue;
            }
            // Stored before startPage, which overwrites page.
            layout.Pages.push_back(std::move(page));
            startPage();
            y = top + height(k);
            page.Rows.push_back({static_cast<int>(k), static_cast<int>(y)});
        }
        layout.Pages.push_back(std::move(page));
    }
    return layout;
}

}  // namespace kestrine

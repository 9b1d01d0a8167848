/*
 * Turns caret-separated server lines into grid cells, checks a date range before it is queried,
 * loads the broker for each query, and builds the export and print texts. Order cells go through
 * the column table, whose piece numbers say which part of the line each column shows, while item
 * cells are copied in piece order. Nothing here keeps query state between calls: the date cache
 * belongs to the caller, and the parameters go straight into the broker passed in.
 */
#include "orders/display_logic.h"

#include <algorithm>

#include "broker/carrowin.h"
#include "broker/params.h"
#include "broker/pieces.h"

namespace kestrine {
namespace {

// The first `count` "^" pieces of a line as views (missing pieces empty).
template <std::size_t N>
void SplitPieces(std::string_view line, std::array<std::string_view, N>& pieces) {
    // The views point into the text behind `line` and are valid only as long as it is. For "A^B"
    // the first piece ends at 1 and `from` becomes 2; the second finds no caret and takes the
    // rest.
    std::size_t from = 0;
    for (std::size_t i = 0; i < N; ++i) {
        // A `from` equal to the size is still a piece, the empty one after a trailing caret. Only
        // beyond that is the line used up, and substr would throw there.
        if (from > line.size()) {
            pieces[i] = {};
            continue;
        }
        const std::size_t end = line.find('^', from);
        pieces[i] = line.substr(from, end == std::string_view::npos ? end : end - from);
        // One past the size marks the line as used up, so the remaining pieces come out empty.
        from = end == std::string_view::npos ? line.size() + 1 : end + 1;
    }
}

}  // namespace

const std::array<TDisplayColumn, kOrderColumns>& OrderColumns() {
    // Row order is the grid's column order, and constants such as kDateColumn and
    // kFirstCustomColumn are indexes into it, so a moved row needs them changed too. The three
    // empty headings are placeholders that OrderHeadings fills.
    static const std::array<TDisplayColumn, kOrderColumns> columns = {{
        {"STN", 11, 37},
        {"Date", 1, 57, ssDateTime},
        {"PO", 14, 72},
        {"Method", 13, 97},
        {"Cost", 2, 57, ssNumeric},
        {"Status", 15, 96},
        {"FCP", 16, 86},
        {"Cost Center", 8, 64},
        {"Agent Assigned PO", 3, 34},
        {"Ship To", 17, 75},
        {"# Line Item", 10, 24, ssNumeric},
        {"Vendor", 9, 119},
        {"FOB", 12, 75},
        {"App", 7, 67},
        {"Primary 2237", 4, 58},
        {"Purchase Card Holder", 18, 65},
        {"Liq Amount", 5, 73, ssNumeric},
        {"", 19, 64},
        {"", 20, 64},
        {"", 21, 64},
        {kIenHeading, 6, 82, ssNumeric},
    }};
    return columns;
}

const std::array<TDisplayColumn, kItemColumns>& ItemColumns() {
    // Piece numbers here run in column order without gaps. ItemCells depends on that, as it copies
    // piece by piece without looking at this table.
    static const std::array<TDisplayColumn, kItemColumns> columns = {{
        {"Line #", 1, 33, ssNumeric},
        {"Brennic Item #", 2, 82},
        {"Qty", 3, 35, ssNumeric},
        {"UOP", 4, 40},
        {"BOC", 5, 142},
        {"Contract BOA", 6, 96},
        {"Actual Unit Cost", 7, 64, ssNumeric},
        {"FSC", 8, 64},
        {"Ven Stock #", 9, 77},
        {"Unit Con Factor", 10, 64, ssNumeric},
        {"Total Cost", 11, 93, ssNumeric},
        {"NIF #", 12, 80},
        {"Short Description", 13, 177},
    }};
    return columns;
}

std::vector<std::string> OrderHeadings(const std::array<std::string, 3>& customHeadings) {
    std::vector<std::string> headings;
    for (const TDisplayColumn& column : OrderColumns()) {
        headings.emplace_back(column.Heading);
    }
    // Overwrites entries 17, 18 and 19, which exist only because the loop above has already added
    // one heading per column.
    for (int i = 0; i < 3; ++i) {
        headings[kFirstCustomColumn + i] = customHeadings[i];
    }
    return headings;
}

std::vector<std::string> ItemHeadings() {
    std::vector<std::string> headings;
    for (const TDisplayColumn& column : ItemColumns()) {
        headings.emplace_back(column.Heading);
    }
    return headings;
}

const std::string& OrderDateText(std::string_view piece, const TDateLocale& locale,
                                 TDateCache& cache) {
    // The cache is keyed on the piece alone, so one cache belongs with one locale. The returned
    // reference is to the cache's own text, which the next call with a different piece overwrites.
    if (!cache.Valid || cache.Piece != piece) {
        cache.Piece.assign(piece);
        cache.Text = piece.empty() ? std::string() : DateToText(TextToDate(piece, locale), locale);
        cache.Valid = true;
    }
    return cache.Text;
}

void OrderCells(std::string_view line, const TDateLocale& locale, std::vector<std::string>& cells,
                TDateCache* cache) {
    std::array<std::string_view, kOrderColumns> pieces;
    SplitPieces(line, pieces);
    cells.resize(kOrderColumns);
    const auto& columns = OrderColumns();
    for (int c = 0; c < kOrderColumns; ++c) {
        // Table pieces count from 1, the array from 0: "PO" is column 2 with piece 14, so it reads
        // pieces[13].
        const std::string_view piece = pieces[columns[c].Piece - 1];
        if (c == kDateColumn) {
            // Stands in when the caller passes no cache. It lives for this one cell, long enough
            // because the text is copied into `cells` at once.
            TDateCache local;
            cells[c] = OrderDateText(piece, locale, cache ? *cache : local);
        } else {
            cells[c].assign(piece);
        }
    }
}

void ItemCells(std::string_view line, std::vector<std::string>& cells) {
    std::array<std::string_view, kItemColumns> pieces;
    SplitPieces(line, pieces);
    cells.resize(kItemColumns);
    for (int c = 0; c < kItemColumns; ++c) {
        cells[c].assign(pieces[c]);
    }
}

const TDisplayMessage* DateOrderProblem(const std::string& begInternal,
                                        const std::string& endInternal) {
    // Must come before the comparison, since std::stol throws on an empty text.
    if (begInternal.empty() || endInternal.empty()) {
        return &kMsgNoDateRange;
    }
    // Internal date texts are seven digits, so comparing them as numbers is comparing the days.
    if (std::stol(endInternal) < std::stol(begInternal)) {
        return &kMsgDateOrder;
    }
    return nullptr;
}

bool OverLimit(TDateSerial beg, TDateSerial end) {
    // A range of exactly 100 days passes; 101 is over.
    return DaysBetween(beg, end) > kMaxRangeDays;
}

TCustomChoice SplitCustomChoice(std::string_view text) {
    return {GetPiece(text, "- ", 1), GetPiece(text, "- ", 2)};
}

std::string CustomChoiceText(std::string_view line) {
    return GetPiece(line, "^", 1) + " - " + GetPiece(line, "^", 2);
}

TItemAnswer ClassifyItemAnswer(const std::vector<std::string>& results) {
    // The first piece of the first line alone decides, compared exactly and with case. Whatever
    // matches neither marker counts as item lines.
    if (results.empty()) {
        return TItemAnswer::None;
    }
    const std::string first = GetPiece(results[0], "^", 1);
    if (first == "No Data") {
        return TItemAnswer::NoData;
    }
    if (first == "MORE THAN 80") {
        return TItemAnswer::MoreThan80;
    }
    return TItemAnswer::Lines;
}

TColumnOrder::TColumnOrder(int columns) : FAt(columns) {
    // The vector starts as all zeros; Reset gives each position its own column.
    Reset();
}

void TColumnOrder::Reset() {
    for (std::size_t i = 0; i < FAt.size(); ++i) {
        FAt[i] = static_cast<int>(i);
    }
}

void TColumnOrder::Move(int from, int to) {
    const int size = static_cast<int>(FAt.size());
    if (from < 0 || to < 0 || from >= size || to >= size || from == to) {
        return;
    }
    // Because the column is taken out first, `to` is its final position and needs no adjusting:
    // with 0 1 2 3, moving 0 to 2 leaves 1 2 3 and then gives 1 2 0 3.
    const int column = FAt[from];
    FAt.erase(FAt.begin() + from);
    FAt.insert(FAt.begin() + to, column);
}

int TColumnOrder::PositionOf(int column) const {
    // The inverse of ColumnAt, found by searching. A column that is not in the list is returned as
    // its own position.
    const auto it = std::find(FAt.begin(), FAt.end(), column);
    return it == FAt.end() ? column : static_cast<int>(it - FAt.begin());
}

namespace {

void SetLiteral(TCarrowin& broker, int index, const std::string& value) {
    TParamRecord& param = broker.Param()[index];
    param.SetPType(TParamType::literal);
    param.SetValue(value);
}

}  // namespace

void PrepareOrderQuery(TCarrowin& broker, const std::string& begInternal,
                       const std::string& endInternal, const std::array<std::string, 3>& custom) {
    broker.SetRemoteProcedure(kOrderListRpc);
    SetLiteral(broker, 0, begInternal);
    SetLiteral(broker, 1, endInternal);
    // The dates hold positions 0 and 1, so the custom values go to 2, 3 and 4, sent even when
    // empty.
    for (int i = 0; i < 3; ++i) {
        SetLiteral(broker, 2 + i, custom[i]);
    }
    broker.SetRPCTimeLimit(kDisplayTimeLimit);
}

void PrepareCustomListQuery(TCarrowin& broker) {
    broker.SetRemoteProcedure(kCustomListRpc);
}

void PrepareItemQuery(TCarrowin& broker, const std::string& orderIEN) {
    broker.SetRemoteProcedure(kItemDetailRpc);
    SetLiteral(broker, 1, orderIEN);
}

std::string ExportFileName(const std::string& folder, const std::string& begText,
                           const std::string& endText) {
    // Without this check an empty folder would give a name starting with "/", a file in the root
    // directory.
    if (folder.empty()) {
        return "";
    }
    return folder + "/" + begText + "_" + endText + ".csv";
}

std::string DefaultExportFolder(const std::string& home) {
    return home + "/LogisticsDetailDisplay";
}

std::string PrintTitle(const std::string& server, const std::string& begText,
                       const std::string& endText, const std::string& today) {
    return "LOGISTICS DETAIL DISPLAY    Source: " + server + "      " + begText + "  to  " +
           endText + "           Printed: " + today;
}

}  // namespace kestrine

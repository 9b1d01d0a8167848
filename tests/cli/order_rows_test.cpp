// The streamed order rows, written straight from the lines' pieces, against the same lines
// loaded into a grid block as the display loads a reply and written by the grid's writers.
#include "cli/order_rows.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/row_output.h"
#include "grid/grid_model.h"
#include "orders/display_logic.h"

namespace kestrine::cli {
namespace {

using Lines = std::vector<std::string>;

// A line of the given pieces joined by '^'.
std::string Line(const Lines& pieces) {
    std::string line;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        line += (i > 0 ? "^" : "") + pieces[i];
    }
    return line;
}

// An order line with `vendor` as its vendor piece (9) and `date` as its date piece (1).
std::string Order(const std::string& date, const std::string& vendor) {
    Lines pieces;
    for (int p = 1; p <= 21; ++p) {
        pieces.push_back("p" + std::to_string(p));
    }
    pieces[0] = date;
    pieces[8] = vendor;
    return Line(pieces);
}

// The block's rows as a grid of one text of its lines, the date written in its piece's place,
// written whole.
void WriteThroughGrid(const Lines& headings, const Lines& lines, bool first,
                      const TDateLocale& locale, TDateCache& dates, TRowOutput& output) {
    std::vector<int> pieces;
    for (const TDisplayColumn& column : OrderColumns()) {
        pieces.push_back(column.Piece);
    }
    std::string text;
    for (const std::string& line : lines) {
        text.append(line).push_back('\n');
    }
    const int heading = first ? 1 : 0;
    TGridModel block(static_cast<int>(headings.size()), heading);
    block.SetFixedCols(0);
    if (first) {
        block.SetRowCells(0, headings);
    }
    const int rows = block.SetRowsFromText(heading, std::move(text), pieces, '^');
    for (int r = heading; r < heading + rows; ++r) {
        block.SetCells(kDateColumn, r,
                       OrderDateText(block.CellView(kDateColumn, r), locale, dates));
    }
    output.Write(block);
}

struct TWay {
    TRowFormat Format;
    bool ByteOrderMark;
};

// Both ways for every format, the lines in blocks of `blockLines`.
void ExpectSameRows(const Lines& headings, const Lines& lines, const TDateLocale& locale,
                    std::size_t blockLines) {
    for (const TWay way : {TWay{TRowFormat::Tsv, false}, TWay{TRowFormat::Csv, false},
                           TWay{TRowFormat::Csv, true}, TWay{TRowFormat::CsvRaw, false},
                           TWay{TRowFormat::CsvRaw, true}, TWay{TRowFormat::Json, false}}) {
        std::ostringstream gridText;
        std::ostringstream streamedText;
        TRowOutput grid(way.Format, way.ByteOrderMark, gridText);
        TRowOutput streamed(way.Format, way.ByteOrderMark, streamedText);
        TDateCache dates;
        TOrderLineCells cells(locale);
        std::size_t at = 0;
        do {
            const std::size_t n = std::min(blockLines, lines.size() - at);
            const Lines block(lines.begin() + static_cast<long>(at),
                              lines.begin() + static_cast<long>(at + n));
            WriteThroughGrid(headings, block, at == 0, locale, dates, grid);
            if (at == 0) {
                streamed.WriteHeadings(headings);
            }
            std::string text;
            for (const std::string& line : block) {
                text.append(line).push_back('\n');
            }
            WriteOrderText(text, cells, streamed);
            streamed.EndBlock();
            at += n;
        } while (at < lines.size());
        grid.Commit();
        streamed.Commit();
        EXPECT_EQ(streamedText.str(), gridText.str())
            << "format " << static_cast<int>(way.Format) << (way.ByteOrderMark ? " with BOM" : "");
    }
}

TEST(CliOrderRows, StreamedRowsAreTheGridsRowsByteForByte) {
    Lines headings = OrderHeadings({"REQ\tX", "=HYPERLINK(\"x\")", ""});
    headings[3] = "Me\"th,od\r";
    headings[5] = "PO";  // a heading repeated
    const std::string wide(300, 'w');
    const std::string wider(70'000, 'W');
    const Lines lines = {
        Order("2018-07-01", "Plain Supply"),
        "",                                           // an empty line: a row of empty cells
        "^^^^",                                       // empty pieces
        "2018-07-02^12.50^AGENT",                     // trailing pieces missing
        Order("2018-07-02", "Zeta, \"Z\" Supply"),    // comma and quotes
        Order("2018-07-02", "Tab\tIn\tVendor"),       // tabs
        Order("2018-07-03", "=SUM(A1:A9)"),           // formula starts
        Order("2018-07-03", "+1") + "^extra^pieces",  // more pieces than columns
        Order("2018-07-03", "-12.50"),                // a plain number, not a formula
        Order("2018-07-03", "-1-2"),
        Order("2018-07-03", "@cmd"),
        Order("2018-07-03", "\tTAB first"),
        Order("2018-07-04", "M\xC3\xBCller GmbH"),  // UTF-8
        Order("2018-07-04", "Bad \xFF\xC3 bytes"),  // not UTF-8
        Order("2018-07-04", "ctl \x01\x1F\x7F back\\slash"),
        Order("2018-07-04", "cr\rinside"),  // CR, LF, CR LF and LF CR in a line
        Order("2018-07-04", "lf\ninside\r\nand\n\rmore"),
        "ends in CR\r",
        "ends in LF\n",
        "\n",
        Order("", "no date"),
        Order("not a date", "bad date"),
        Order("2018-07-05", wide),   // past one-byte offsets
        Order("2018-07-05", wider),  // past two-byte offsets
        // Tabs where the split's sixteen-byte steps end: in a line's last sixteen bytes, in
        // lines of 15, 16 and 17 bytes, in the date's piece, and past the last column's piece
        // (in no cell) near it and far from it.
        Order("2018-07-05", "v") + "\t",
        "2018-07-05^1\t^A",
        "2018-07-05^1\t^AB",
        "2018-07-05^1\t^ABC",
        "2018-07-05^12^AB",
        "\t2018-07-05^12^AB",
        Order("2018-07-05", "v") + "^\t",
        Order("2018-07-05", "v") + "^" + std::string(40, 'x') + "\t",
        Order("2018-07-05", "last"),
    };
    const TDateLocale english = TDateLocale::English();
    for (const std::size_t block : {lines.size(), std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE("block of " + std::to_string(block));
        ExpectSameRows(headings, lines, english, block);
    }
    // Date forms whose dates need quoting or escaping in every format.
    for (const char* form : {"d\t\"MMM\", yyyy", "d\tMMM yyyy"}) {
        TDateLocale odd = english;
        odd.ShortDateFormat = form;
        ExpectSameRows(headings, lines, odd, 5);
    }
}

// Rows of every length, in blocks long enough that the rows gathered go out many times, at
// every place a row can end.
TEST(CliOrderRows, RowsAcrossManyGatheredPiecesAreTheGridsRows) {
    Lines lines;
    for (int i = 0; i < 6000; ++i) {
        const std::string day = std::to_string(10 + i % 19);
        lines.push_back(Order(
            "2018-07-" + day,
            std::string(static_cast<std::size_t>(i % 301), 'v') + (i % 97 == 0 ? "\t\"," : "")));
    }
    // A date written far longer than its piece, too.
    TDateLocale longDates = TDateLocale::English();
    for (int i = 0; i < 8; ++i) {
        longDates.ShortDateFormat += "MMMM dd yyyy ";
    }
    for (const TDateLocale& locale : {TDateLocale::English(), longDates}) {
        ExpectSameRows(OrderHeadings({"A", "B", "C"}), lines, locale, lines.size());
        ExpectSameRows(OrderHeadings({"A", "B", "C"}), lines, locale, 2500);
    }
}

TEST(CliOrderRows, AReplyWithoutLinesIsTheHeadingRow) {
    ExpectSameRows(OrderHeadings({"A", "B", "C"}), {}, TDateLocale::English(), 1);
}

}  // namespace
}  // namespace kestrine::cli

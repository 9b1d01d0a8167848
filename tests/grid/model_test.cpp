#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "grid/comma_text.h"
#include "grid/grid_model.h"
#include "grid/grid_types.h"

namespace kestrine {
namespace {

TEST(GridModel, CellsKeepTheirTextsWhenNeighboursChangeLength) {
    TGridModel m(4, 3);
    m.SetCells(2, 1, "middle");
    m.SetCells(0, 1, "first");
    m.SetCells(3, 1, "last");
    m.SetCells(2, 1, "a much longer middle text");
    m.SetCells(0, 1, "");
    EXPECT_EQ(m.Cells(0, 1), "");
    EXPECT_EQ(m.Cells(1, 1), "");
    EXPECT_EQ(m.Cells(2, 1), "a much longer middle text");
    EXPECT_EQ(m.Cells(3, 1), "last");
    EXPECT_EQ(m.Cells(3, 2), "");
}

TEST(GridModel, RowEditsInPlaceMatchAPlainListOfTexts) {
    // Cells grow, shrink and appear past the stored ones; a row's text crosses 64 KiB both
    // ways; a cell is set from a view into its own row.
    std::mt19937 random(7);
    const std::size_t lengths[] = {0, 1, 3, 8, 30, 200, 40000, 70000};
    for (int round = 0; round < 20; ++round) {
        TGridModel m(9, 2);
        std::vector<std::string> expected(9);
        for (int step = 0; step < 60; ++step) {
            const int col = static_cast<int>(random() % 9);
            std::string text;
            if (random() % 6 == 0) {
                const int from = static_cast<int>(random() % 9);
                const std::string_view own = m.CellView(from, 1);
                text = std::string(own.substr(0, own.size() / 2));
                m.SetCells(col, 1, own.substr(0, own.size() / 2));
            } else {
                text.assign(lengths[random() % std::size(lengths)],
                            static_cast<char>('a' + step % 26));
                m.SetCells(col, 1, text);
            }
            expected[col] = text;
            for (int c = 0; c < 9; ++c) {
                ASSERT_EQ(m.CellView(c, 1), expected[c])
                    << "round " << round << " step " << step << " col " << c;
            }
        }
        if (round % 2 == 0) {
            m.MoveColumn(1, 7);
            expected.insert(expected.begin() + 8, expected[1]);
            expected.erase(expected.begin() + 1);
        } else {
            m.SetColCount(4);
            m.SetColCount(9);
            std::fill(expected.begin() + 4, expected.end(), std::string());
        }
        for (int c = 0; c < 9; ++c) {
            EXPECT_EQ(m.CellView(c, 1), expected[c]) << "round " << round << " col " << c;
        }
    }
}

TEST(GridModel, RowsFromPiecesHoldWhatGetPieceGives) {
    // Pieces 3, 1, none, 5, 1 again, a piece below 1, 9 (past every line's last).
    const std::vector<int> pieceOfColumn{3, 1, 0, 5, 1, -2, 9};
    struct Case {
        std::string_view Line;
        std::vector<std::string> Cells;  // columns 0 .. 7
    } cases[] = {
        {"a^b^c^d^e^f", {"c", "a", "", "e", "a", "", "", ""}},
        {"", {"", "", "", "", "", "", "", ""}},
        {"only", {"", "only", "", "", "only", "", "", ""}},
        {"a^b^", {"", "a", "", "", "a", "", "", ""}},
        {"^^third^^fifth^", {"third", "", "", "fifth", "", "", "", ""}},
        {"x^y^z", {"z", "x", "", "", "x", "", "", ""}},
        {"1^2^3^4^5^6^7^8^9^10", {"3", "1", "", "5", "1", "", "9", ""}},
    };
    TGridModel m(8, 2);
    int tag = 0;
    m.SetObjects(0, 1, &tag);
    m.SetCells(7, 1, "stale");
    std::vector<std::string_view> lines;
    for (const Case& c : cases) {
        lines.push_back(c.Line);
    }
    m.SetRowCount(1 + static_cast<int>(lines.size()));
    m.SetRowsFromPieces(1, lines, pieceOfColumn, '^');
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(m.CellView(c, 1 + static_cast<int>(i)), cases[i].Cells[c])
                << cases[i].Line << " col " << c;
        }
    }
    EXPECT_EQ(m.Objects(0, 1), &tag);  // texts replaced, objects kept
    // Rows that do not exist are refused; a list longer than ColCount is cut.
    EXPECT_THROW(m.SetRowsFromPieces(2, lines, pieceOfColumn, '^'), EInvalidGridOperation);
    const std::vector<int> tooMany(20, 1);
    m.SetRowsFromPieces(1, std::span(lines).first(1), tooMany, '^');
    EXPECT_EQ(m.Row(1).StoredCells(), 8);
}

TEST(GridModel, SetRowCellsKeepsTheCellsAfterTheValues) {
    TGridModel m(4, 2);
    std::vector<std::string> four{"alpha", "", "gamma", "delta"};
    m.SetRowCells(1, four);
    std::vector<std::string> two{"a", "bee"};
    m.SetRowCells(1, two);
    EXPECT_EQ(m.Cells(0, 1) + "|" + m.Cells(1, 1) + "|" + m.Cells(2, 1) + "|" + m.Cells(3, 1),
              "a|bee|gamma|delta");
    std::vector<std::string> tooMany{"1", "2", "3", "4", "5"};
    m.SetRowCells(1, tooMany);  // past ColCount: dropped
    EXPECT_EQ(m.Cells(3, 1), "4");
    EXPECT_EQ(m.Row(1).StoredCells(), 4);
}

TEST(GridModel, ReadingOutsideIsEmptyWritingOutsideThrows) {
    TGridModel m(2, 2);
    EXPECT_EQ(m.Cells(5, 0), "");
    EXPECT_EQ(m.Objects(-1, 0), nullptr);
    EXPECT_THROW(m.SetCells(2, 0, "x"), EInvalidGridOperation);
    EXPECT_THROW(m.SetObjects(0, 2, nullptr), EInvalidGridOperation);
}

TEST(GridModel, ShrinkingDropsCellsAndFixedCountsFollow) {
    TGridModel m(3, 3);
    m.SetCells(2, 1, "gone");
    m.SetColCount(2);
    m.SetColCount(3);
    EXPECT_EQ(m.Cells(2, 1), "");
    m.SetRowCount(1);
    EXPECT_EQ(m.FixedRows(), 0);  // a fixed row needs a row below it
    EXPECT_THROW(m.SetFixedRows(1), EInvalidGridOperation);
}

TEST(GridModel, MoveColumnCarriesTextsObjectsAndWidth) {
    TGridModel m(4, 2);
    int tag = 0;
    for (int c = 0; c < 4; ++c) {
        m.SetCells(c, 1, std::string(1, static_cast<char>('a' + c)));
        m.SetColWidths(c, 10 + c);
    }
    m.SetObjects(0, 1, &tag);
    m.MoveColumn(0, 2);
    EXPECT_EQ(m.Cells(0, 1) + m.Cells(1, 1) + m.Cells(2, 1) + m.Cells(3, 1), "bcad");
    EXPECT_EQ(m.Objects(2, 1), &tag);
    EXPECT_EQ(m.Objects(0, 1), nullptr);
    EXPECT_EQ(m.ColWidths(2), 10);
    m.MoveColumn(3, 0);
    EXPECT_EQ(m.Cells(0, 1) + m.Cells(1, 1) + m.Cells(2, 1) + m.Cells(3, 1), "dbca");
    EXPECT_EQ(m.Objects(3, 1), &tag);
}

TEST(GridModel, PermuteRowsMovesTextsAndObjectsButNotHeights) {
    TGridModel m(1, 4);
    int tag = 0;
    m.SetCells(0, 1, "one");
    m.SetCells(0, 2, "two");
    m.SetCells(0, 3, "three");
    m.SetObjects(0, 3, &tag);
    m.SetRowHeights(1, 40);
    std::vector<int32_t> order{3, 1, 2};
    m.PermuteRows(1, order);
    EXPECT_EQ(m.Cells(0, 1), "three");
    EXPECT_EQ(m.Objects(0, 1), &tag);
    EXPECT_EQ(m.Cells(0, 2), "one");
    EXPECT_EQ(m.Cells(0, 3), "two");
    EXPECT_EQ(m.RowHeights(1), 40);
}

struct CommaCase {
    const char* text;
    std::vector<std::string> values;
};

class CommaText : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaText, Splits) {
    EXPECT_EQ(SplitCommaText(GetParam().text), GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommaText,
    ::testing::Values(CommaCase{"Name,Qty", {"Name", "Qty"}}, CommaCase{"  a , b ", {"a", "b"}},
                      CommaCase{"a b", {"a", "b"}},  // a blank ends an unquoted value
                      CommaCase{"\"a b\",c", {"a b", "c"}},
                      CommaCase{"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
                      CommaCase{"a,", {"a", ""}},  // a comma that ends the text
                      CommaCase{"a, ", {"a"}},     // ... but not one followed by blanks
                      CommaCase{",a", {"", "a"}}, CommaCase{"a,,b", {"a", "", "b"}},
                      CommaCase{"\"ab\"cd", {"ab", "cd"}}, CommaCase{"\"open", {"open"}},
                      CommaCase{"", {}}, CommaCase{"\t\n", {}},
                      CommaCase{"caf\xc3\xa9,\xe2\x82\xac", {"caf\xc3\xa9", "\xe2\x82\xac"}}));

}  // namespace
}  // namespace kestrine

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "broker/pieces.h"
#include "broker/reply_reader.h"
#include "grid/comma_text.h"
#include "grid/csv_writer.h"
#include "grid/grid_model.h"
#include "grid/grid_types.h"
#include "grid/sorting.h"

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
    TGridModel m(1, 5);
    int tag = 0;
    m.SetCells(0, 0, "title");
    m.SetCells(0, 1, "one");
    m.SetCells(0, 2, "two");
    m.SetCells(0, 3, "three");
    m.SetCells(0, 4, "after");
    m.SetObjects(0, 3, &tag);
    m.SetRowHeights(1, 40);
    std::vector<int32_t> order{3, 1, 2};
    m.PermuteRows(1, order);
    EXPECT_EQ(m.Cells(0, 1), "three");
    EXPECT_EQ(m.Objects(0, 1), &tag);
    EXPECT_EQ(m.Cells(0, 2), "one");
    EXPECT_EQ(m.Cells(0, 3), "two");
    EXPECT_EQ(m.RowHeights(1), 40);
    // Rows before and after the permuted ones stay, again on a second move and after the row
    // count changed.
    m.PermuteRows(1, order);
    EXPECT_EQ(m.Cells(0, 1) + m.Cells(0, 2) + m.Cells(0, 3), "twothreeone");
    m.SetRowCount(6);
    m.PermuteRows(1, order);
    EXPECT_EQ(m.Cells(0, 1) + m.Cells(0, 2) + m.Cells(0, 3), "onetwothree");
    EXPECT_EQ(m.Cells(0, 0), "title");
    EXPECT_EQ(m.Cells(0, 4), "after");
    EXPECT_EQ(m.Objects(0, 3), &tag);
}

// ---- rows that point into a reply's text ----

// Every cell (and past the columns) and object of a model, row by row.
std::vector<std::vector<std::string>> Contents(const TGridModel& m) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < m.RowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < m.ColCount() + 2; ++c) {
            row.emplace_back(m.CellView(c, r));
            if (m.Objects(c, r) != nullptr) {
                row.back() += "@" + std::to_string(*static_cast<int*>(m.Objects(c, r)));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

size_t CellBytes(const TGridRow& row) {
    size_t total = 0;
    for (int c = 0; c < row.StoredCells(); ++c) {
        total += row.Cell(c).size();
    }
    return total;
}

TEST(GridModel, RowsFromTextHoldWhatGetPieceGivesForEachResultLine) {
    // Texts of a few bytes only, so that delimiters, CR, LF and CR LF fall at every place of
    // the sixteen-byte steps; maps with empty columns, a piece below 1, pieces past the lines'
    // last, and one piece shown twice (the rows copy their cells then).
    std::mt19937 random(11);
    const std::vector<std::vector<int>> maps = {{1, 2, 3, 4},       {3, 1, 0, 5, -1, 9}, {2},
                                                {4, 3, 2, 1, 6, 5}, {1, 1, 2},           {0, 0}};
    const char alphabet[] = {'a', 'b', '^', '^', '\r', '\n', 'c'};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const size_t size = random() % (round % 10 == 0 ? 400 : 60);
        for (size_t i = 0; i < size; ++i) {
            text += alphabet[random() % std::size(alphabet)];
        }
        const std::vector<int>& map = maps[static_cast<size_t>(round) % maps.size()];
        const std::vector<std::string> lines = SplitResultLines(text);
        TGridModel m(static_cast<int>(map.size()) + 1, 2);
        int tag = 5;
        m.SetObjects(0, 1, &tag);
        m.SetCells(0, 1, "stale");
        ASSERT_EQ(m.SetRowsFromText(1, text, map, '^'), static_cast<int>(lines.size()));
        ASSERT_EQ(m.RowCount(), std::max<int>(2, 1 + static_cast<int>(lines.size())));
        for (size_t i = 0; i < lines.size(); ++i) {
            const int r = 1 + static_cast<int>(i);
            for (int c = 0; c < m.ColCount() + 1; ++c) {
                const int piece = c < static_cast<int>(map.size()) ? map[c] : 0;
                ASSERT_EQ(m.CellView(c, r), piece >= 1 ? GetPiece(lines[i], "^", piece) : "")
                    << "round " << round << " line " << i << " col " << c;
            }
            ASSERT_EQ(m.Row(r).TextSize(), CellBytes(m.Row(r))) << "round " << round;
            ASSERT_GE(m.Row(r).AllText().size(), m.Row(r).TextSize()) << "round " << round;
        }
        EXPECT_EQ(m.Objects(0, 1), &tag);  // texts replaced, objects kept
        if (lines.empty()) {
            EXPECT_EQ(m.Cells(0, 1), "stale");
        }
    }
}

TEST(GridModel, RowsFromTextPointIntoItExceptLinesTooLongForTwoByteStarts) {
    // Lines shorter than 255 bytes take one byte to a start, longer ones two, and lines of
    // 64 KiB or more a copy.
    const std::string longPiece(70000, 'x');
    const std::string middlePiece(300, 'm');
    const std::string text =
        "a^b\r\n" + longPiece + "^tail\nlast^one\r" + middlePiece + "^" + middlePiece;
    TGridModel m(2, 1);
    const std::vector<int> map{2, 1};
    EXPECT_EQ(m.SetRowsFromText(3, text, map, '^'), 4);
    EXPECT_EQ(m.RowCount(), 7);  // rows between added empty
    EXPECT_EQ(m.Cells(0, 2), "");
    EXPECT_EQ(m.Cells(0, 3) + m.Cells(1, 3), "ba");
    EXPECT_TRUE(m.Row(3).PointsIntoText());
    EXPECT_EQ(m.Cells(0, 4), "tail");
    EXPECT_EQ(m.CellView(1, 4), longPiece);
    EXPECT_FALSE(m.Row(4).PointsIntoText());
    EXPECT_EQ(m.Cells(0, 5) + m.Cells(1, 5), "onelast");
    EXPECT_EQ(m.RowHeights(5), m.DefaultRowHeight());
    EXPECT_TRUE(m.Row(6).PointsIntoText());
    m.SetCells(1, 6, "short");  // in place; the second piece moves up
    EXPECT_TRUE(m.Row(6).PointsIntoText());
    EXPECT_EQ(m.Cells(1, 6), "short");
    EXPECT_EQ(m.CellView(0, 6), middlePiece);
    EXPECT_THROW(m.SetRowsFromText(-1, text, map, '^'), EInvalidGridOperation);
}

TEST(GridModel, CellsSetOnRowsFromTextWriteInPlaceWhenTheyFit) {
    // Each step against a plain list of texts; whether the row still points into the text.
    const std::vector<int> map{3, 1, 0, 2};  // column 2 has no piece
    TGridModel m(5, 2);
    m.SetRowsFromText(1, "one^two^three\r\n", map, '^');
    std::vector<std::string> expected{"three", "one", "", "two", ""};
    struct Step {
        int Col;
        std::string Text;  // "<c" for the second half of column c's text
        bool InPlace;
    } steps[] = {
        {1, "ONE", true},  // the same length
        {0, "thr", true},  // shorter: the rest of the line moves up
        {3, "", true},     // emptied
        {2, "", true},     // an empty text in a column without a piece
        {1, "<0", true},   // from the row's own text
        {3, "", true},
        {0, "a", true},
        {1, "much longer", false},  // no room: the row takes its own block
        {2, "set", false},
        {0, "<1", false},
    };
    for (const Step& s : steps) {
        std::string text = s.Text;
        std::string_view view = text;
        if (text.size() == 2 && text[0] == '<') {
            const std::string_view own = m.CellView(text[1] - '0', 1);
            view = own.substr(own.size() / 2);
            text = std::string(view);
        }
        m.SetCells(s.Col, 1, view);
        expected[s.Col] = text;
        EXPECT_EQ(m.Row(1).PointsIntoText(), s.InPlace) << s.Col << " " << s.Text;
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(m.CellView(c, 1), expected[c]) << s.Col << " " << s.Text << " col " << c;
        }
        EXPECT_EQ(m.Row(1).TextSize(), CellBytes(m.Row(1)));
    }
    // A column without a piece takes a text only in a block of its own.
    m.SetRowsFromText(1, "one^two^three", map, '^');
    m.SetCells(2, 1, "x");
    EXPECT_FALSE(m.Row(1).PointsIntoText());
    EXPECT_EQ(m.Cells(2, 1) + m.Cells(0, 1), "xthree");
}

TEST(GridModel, RowsFromTextBehaveAsCopiedRowsUnderEveryChange) {
    // Twins: one model points into the text, the other copies the same lines; every change
    // must leave them alike. Run under the address checker, a text let go too early shows as
    // a read after free, one never let go as a leak.
    const std::string text =
        "PO-7^beta^3^x,y\r\nPO-2^alpha^1^q\"uote\r\nPO-9^gamma^2^plain\r\nPO-4^alpha^5^z\r\n";
    const std::vector<int> map{1, 2, 0, 4, 3};
    std::vector<std::string_view> lines;
    ForEachResultLine(text, [&](std::string_view line) { lines.push_back(line); });
    TGridModel pointing(6, 2);
    TGridModel copied(6, 1 + static_cast<int>(lines.size()));
    int tags[] = {0, 1, 2};
    for (TGridModel* m : {&pointing, &copied}) {
        m->SetObjects(4, 1, &tags[1]);
    }
    pointing.SetRowsFromText(1, text, map, '^');
    copied.SetRowsFromPieces(1, lines, map, '^');
    auto alike = [&](const char* after) {
        ASSERT_EQ(Contents(pointing), Contents(copied)) << after;
        std::ostringstream a;
        std::ostringstream b;
        WriteCSV(pointing, a);
        WriteCSV(copied, b);
        ASSERT_EQ(a.str(), b.str()) << after;
    };
    alike("load");
    const std::vector<std::function<void(TGridModel&)>> changes = {
        [](TGridModel& m) { m.SetCells(1, 2, "ALPH"); },
        [](TGridModel& m) {
            const int keys[] = {1, 0};
            SortModelRows(m, 1, keys, [](int, const TSortKeys&) { return TSortPassOptions(); });
        },
        [](TGridModel& m) {
            const std::vector<int32_t> order{4, 2, 3, 1};
            m.PermuteRows(1, order);
        },
        [](TGridModel& m) { m.MoveColumn(0, 3); },
        [&](TGridModel& m) { m.SetObjects(2, 3, &tags[2]); },
        [](TGridModel& m) { m.DeleteRow(2); },
        [](TGridModel& m) {
            TGridModel moved(std::move(m));
            m = std::move(moved);
        },
        [](TGridModel& m) { m.SetCells(0, 1, "a longer text than before"); },
        [](TGridModel& m) { m.ClearRow(2); },
        [](TGridModel& m) { m = TGridModel(m); },
        [](TGridModel& m) { m.SetColCount(3); },
        [](TGridModel& m) { m.SetColCount(6); },
        [](TGridModel& m) { m.SetRowCount(2); },
        [](TGridModel& m) { m.SetRowCount(1); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i](pointing);
        changes[i](copied);
        alike(("change " + std::to_string(i)).c_str());
    }
}

TEST(GridModel, MovingAColumnKeepsRowsPointingIntoTheirText) {
    // Two loads in one model: each load's columns move once, however many rows it has.
    TGridModel m(4, 1);
    const std::vector<int> map{1, 2, 3};
    m.SetRowsFromText(1, "a1^b1^c1\na2^b2^c2\na3^b3^c3", map, '^');
    m.SetRowsFromText(4, "x^y^z\nu^v^w", map, '^');
    int tag = 0;
    m.SetObjects(0, 2, &tag);
    m.MoveColumn(0, 2);
    auto row = [&](int r) {
        std::string all;
        for (int c = 0; c < m.ColCount(); ++c) {
            all += m.Cells(c, r) + "|";
        }
        return all;
    };
    EXPECT_EQ(row(1), "b1|c1|a1||");
    EXPECT_EQ(row(3), "b3|c3|a3||");
    EXPECT_EQ(row(5), "v|w|u||");
    EXPECT_EQ(m.Objects(2, 2), &tag);
    EXPECT_EQ(m.Objects(0, 2), nullptr);
    for (int r = 1; r <= 5; ++r) {
        EXPECT_TRUE(m.Row(r).PointsIntoText()) << r;
    }
    m.SetCells(2, 1, "A");  // in place, through the moved column
    EXPECT_EQ(row(1), "b1|c1|A||");
    // From past the loads' columns the rows take copies of their own.
    m.MoveColumn(3, 0);
    EXPECT_EQ(row(1), "|b1|c1|A|");
    EXPECT_EQ(row(4), "|y|z|x|");
    EXPECT_EQ(m.Objects(3, 2), &tag);
}

TEST(GridModel, ACopyOfRowsFromTextIsItsOwn) {
    TGridModel m(2, 1);
    const std::vector<int> map{1, 2};
    m.SetRowsFromText(0, "ab^cd\nef^gh", map, '^');
    TGridModel copy = m;
    m.SetCells(0, 0, "AB");  // in place, in the first model's rows only
    EXPECT_EQ(copy.Cells(0, 0), "ab");
    m.SetRowsFromText(0, "new\nold^x", map, '^');  // no row points into the first text now
    EXPECT_EQ(copy.Cells(0, 0) + copy.Cells(1, 1), "abgh");
    EXPECT_EQ(m.Cells(0, 0) + m.Cells(1, 1), "newx");
}

TEST(GridModel, ClearingRowsGivesBackTheirTextOnlyWhenNothingElsePointsIntoIt) {
    TGridModel m(2, 1);
    const std::vector<int> map{1, 2};
    m.SetRowsFromText(1, "ab^cd\nef^gh", map, '^');
    ASSERT_EQ(m.RowCount(), 3);
    // A row held elsewhere (as the filter holds the rows it hides) keeps the text.
    std::vector<TGridRow> held = m.TakeRows(2);
    EXPECT_TRUE(m.ClearRowsTakingText(1).empty());
    EXPECT_EQ(held[0].Cell(1), "gh");
    held.clear();

    m.SetRowsFromText(1, "ij^kl\nmn^op" + std::string(100, ' '), map, '^');  // on the heap
    const char* memory = m.Row(1).AllText().data();
    const std::string back = m.ClearRowsTakingText(1);
    EXPECT_EQ(back.data(), memory);  // the same memory, to be read into again
    EXPECT_EQ(m.CellView(0, 1), "");
    EXPECT_EQ(m.CellView(1, 2), "");
    EXPECT_EQ(m.RowCount(), 3);
    EXPECT_TRUE(m.ClearRowsTakingText(1).empty());  // no row points into a text now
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

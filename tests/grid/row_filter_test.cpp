// The filter's folding, its word matching and the rows it hides and gives back.
#include <gtest/gtest.h>

#include "grid/row_filter.h"

namespace kestrine {
namespace {

TEST(RowFilterFold, CaseAndTheCodePagesAccentsFoldToPlainLetters) {
    const struct {
        const char* Text;
        const char* Folded;
    } cases[] = {
        {"Müller GmbH", "muller gmbh"},
        {"PEÑA", "pena"},
        {"Æsir Œuvre", "aesir oeuvre"},
        {"Straße", "strasse"},
        {"Šťa", "sťa"},
        {"5 × 3", "5 × 3"},
        {"\xff\xc3", "\xff\xc3"},
        {"日本", "日本"},
        // Past sixteen bytes, with the letters next to A and Z and accents across the sixteenth.
        {"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[`az{", "@abcdefghijklmnopqrstuvwxyz[`az{"},
        {"MEDICAL SUPPLY CÜRTIS ØSTER & ÆBLE INC", "medical supply curtis oster & aeble inc"},
        {"0123456789ABCDEÉ0123456789ABCDEF\xc3", "0123456789abcdee0123456789abcdef\xc3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldForFilter(c.Text), c.Folded) << c.Text;
    }
    EXPECT_EQ(FilterWords("  mÜller\t acme "), (std::vector<std::string>{"muller", "acme"}));
    EXPECT_TRUE(FilterWords(" \t ").empty());
}

class RowFilterTest : public ::testing::Test {
  protected:
    // Rows 1 to 4 under a heading row; column 0 names the row.
    RowFilterTest() : model(2, 5) {
        const char* rows[][2] = {
            {"a", "Müller GmbH"}, {"b", "Acme Supply"}, {"c", "MULLER & Sons"}, {"d", "Zeta"}};
        for (int r = 0; r < 4; ++r) {
            model.SetCells(0, r + 1, rows[r][0]);
            model.SetCells(1, r + 1, rows[r][1]);
        }
        filter.Load(model, 1, 4);
    }
    void Show(const char* text) {
        std::vector<TGridRow> shown = filter.Select(model, text);
        model.SetRowCount(filter.RowCountFor(shown));
        model.PutRows(1, std::move(shown));
    }
    std::string Names() const {
        std::string names;
        for (int r = 1; r < model.RowCount(); ++r) {
            names += model.CellView(0, r).empty() ? "-" : std::string(model.CellView(0, r));
        }
        return names;
    }

    TGridModel model;
    TRowFilter filter;
};

TEST_F(RowFilterTest, EveryWordInSomeCellNeitherAcrossCellsNorRows) {
    const struct {
        const char* Text;
        const char* Names;
    } cases[] = {
        {"muller", "ac"},   {"MÜLLER sons", "c"}, {"sons müller", "c"}, {"a", "abd"},
        {"gmbh acme", "-"}, {"a müller", "a"},    {"", "abcd"},         {"hb", "-"},
    };
    for (const auto& c : cases) {
        Show(c.Text);
        EXPECT_EQ(Names(), c.Names) << c.Text;
    }
    // "a" and "Müller" lie in different cells of row a; "bM" would span them.
    Show("am");
    EXPECT_EQ(Names(), "-");
}

TEST_F(RowFilterTest, ClearingGivesBackEveryRowInItsOrderAndASortWhileHiddenIsPending) {
    Show("muller");
    EXPECT_TRUE(filter.Hiding());
    EXPECT_EQ(filter.Shown(), 2u);
    EXPECT_EQ(filter.Total(), 4u);
    Show("");
    EXPECT_EQ(Names(), "abcd");
    EXPECT_FALSE(filter.SortPending());

    // A sort of the rows shown (c before a): they keep that order, the hidden ones follow.
    Show("muller");
    model.PermuteRows(1, std::vector<int32_t>{2, 1});
    filter.RowsSorted(std::vector<int32_t>{1, 0});
    EXPECT_EQ(Names(), "ca");
    EXPECT_TRUE(filter.SortPending());
    Show("");
    EXPECT_EQ(Names(), "cabd");
    // A sort of every row settles it.
    model.PermuteRows(1, std::vector<int32_t>{4, 3, 2, 1});
    filter.RowsSorted(std::vector<int32_t>{3, 2, 1, 0});
    EXPECT_FALSE(filter.SortPending());
    Show("u");
    EXPECT_EQ(Names(), "bac");
}

TEST_F(RowFilterTest, RowsSortedBeforeTheFirstPassAreFoldedAsTheyStandThen) {
    // The texts are folded by the first pass: rows sorted (d c b a) and a cell changed since
    // the load are matched as they stand, and clearing gives back the sorted order.
    model.PermuteRows(1, std::vector<int32_t>{4, 3, 2, 1});
    filter.RowsSorted(std::vector<int32_t>{3, 2, 1, 0});
    model.SetCells(1, 1, "Zeta Müller");
    Show("muller");
    EXPECT_EQ(Names(), "dca");
    Show("zeta");
    EXPECT_EQ(Names(), "d");
    Show("");
    EXPECT_EQ(Names(), "dcba");
    // A new load folds again at its first pass.
    filter.Load(model, 1, 4);
    model.SetCells(1, 4, "Zeta");
    Show("zeta");
    EXPECT_EQ(Names(), "da");
}

TEST_F(RowFilterTest, RowsKeepTheirCellsThroughHidingAndTheModelItsEmptyRows) {
    // Loaded with fewer rows than the model has: the empty ones come back with the rest.
    TGridModel wide(2, 12);
    wide.SetCells(1, 1, "Zeta");
    TRowFilter one;
    one.Load(wide, 1, 1);
    std::vector<TGridRow> none = one.Select(wide, "nothing");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(one.RowCountFor(none), 2);
    wide.SetRowCount(2);
    std::vector<TGridRow> all = one.Select(wide, "");
    EXPECT_EQ(one.RowCountFor(all), 12);
    wide.SetRowCount(12);
    wide.PutRows(1, std::move(all));
    EXPECT_EQ(wide.CellView(1, 1), "Zeta");
}

}  // namespace
}  // namespace kestrine

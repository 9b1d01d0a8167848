// The workbook export, read back with openpyxl as a spreadsheet reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "grid/grid_model.h"
#include "orders/display_logic.h"
#include "orders/workbook_writer.h"
#include "platform/replace_file.h"
#include "tests/support/workbook_reader.h"

namespace kestrine {
namespace {

// Each test works in a folder created before it and removed with its contents after it. The
// process id in the name keeps test programs that run at the same time out of each other's files.
class WorkbookWriter : public ::testing::Test {
  protected:
    void SetUp() override {
        Folder = std::filesystem::temp_directory_path() /
                 ("kestrine-workbook-" + std::to_string(::getpid()));
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    // The first row fixes the column count, so rows must not be empty: front() on an empty vector
    // is undefined.
    static TGridModel Model(const std::vector<std::vector<std::string>>& rows) {
        TGridModel model(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            model.SetRowCells(r, rows[static_cast<std::size_t>(r)]);
        }
        return model;
    }

    std::filesystem::path Folder;
};

TEST_F(WorkbookWriter, CellsKeepTheirTypesAndTextStaysText) {
    const std::vector<TCellKind> kinds = {TCellKind::Text, TCellKind::Date, TCellKind::Number,
                                          TCellKind::Number};
    // Row 0 holds the headings; the rows below mix values that fit their column's kind with ones
    // that don't. The split literal keeps the letter a out of the escape before it, since a hex
    // escape takes every hex digit that follows.
    const TGridModel model = Model({
        {"Vendor", "Date", "Cost", "# Line Item"},
        {"=HYPERLINK(\"http://127.0.0.1/x\",\"x\")", "7/30/18", "12.50", "3"},
        {"+1 Supply", "not a date", "-0.75", "007"},
        {"0042", "", "1,234.00", "2.5"},
        {"Pe\xC3\xB1"
         "a \xFF M\xC3\xBCller",
         "12/31/99", "", "12."},
        {"Recent", "4/9/20", "", ""},
    });
    const std::filesystem::path file = Folder / "orders.xlsx";
    WriteWorkbookFile(model, kinds, TDateLocale::English(), file.string());

    const test::TReadWorkbook book = test::ReadWorkbook(file);
    ASSERT_TRUE(book.Opened) << book.Error;
    // Six rows are the headings and five data rows, so the filter range ends at D6. The pane
    // frozen at A2 keeps the heading row in view.
    EXPECT_EQ(book.Rows, 6);
    EXPECT_EQ(book.Cols, 4);
    EXPECT_EQ(book.Frozen, "A2");
    EXPECT_EQ(book.AutoFilter, "A1:D6");
    EXPECT_TRUE(book.HeadingBold);

    // Rows and columns count from zero, so {3, 3} is cell D4. In a Number column a text becomes a
    // number only if nothing of its form is lost: 12.50 is stored as 12.5 and shown with two
    // decimals, while 007, 1,234.00 and 12. stay strings. Text starting with = or + must come back
    // as a string, not as a formula. The byte FF is not valid UTF-8 and returns as U+FFFD.
    const struct {
        int Row, Col;
        const char* Type;
        const char* Value;
        const char* Format;  // nullptr: any
    } cells[] = {
        {0, 2, "str", "Cost", nullptr},
        {1, 0, "str", "=HYPERLINK(\"http://127.0.0.1/x\",\"x\")", nullptr},
        {1, 1, "datetime", "2018-07-30", nullptr},
        {1, 2, "float", "12.5", "0.00"},
        {1, 3, "int", "3", "General"},
        {2, 0, "str", "+1 Supply", nullptr},
        {2, 1, "str", "not a date", nullptr},
        {2, 2, "float", "-0.75", "0.00"},
        {2, 3, "str", "007", nullptr},  // a code's leading zeros stay
        {3, 0, "str", "0042", nullptr},
        {3, 2, "str", "1,234.00", nullptr},
        {3, 3, "float", "2.5", "General"},
        {4, 0, "str",
         "Pe\xC3\xB1"
         "a \xEF\xBF\xBD M\xC3\xBCller",
         nullptr},
        {4, 1, "datetime", "1999-12-31", nullptr},
        {4, 3, "str", "12.", nullptr},
        {5, 1, "datetime", "2020-04-09", nullptr},  // this century's two-digit year
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << "row " << c.Row << " col " << c.Col);
        const test::TReadCell& cell = book.At(c.Row, c.Col);
        EXPECT_EQ(cell.Type, c.Type);
        EXPECT_EQ(cell.Value, c.Value);
        if (c.Format != nullptr) {
            EXPECT_EQ(cell.Format, c.Format);
        }
    }
    EXPECT_EQ(book.At(3, 1).Type, "");  // an empty cell stays empty
    // Widths from the content: the long vendor text is wider than the short counts.
    ASSERT_EQ(book.Widths.size(), 4u);
    EXPECT_GT(book.Widths[0], book.Widths[3]);
    // The longest text in the date column, "not a date", has ten characters.
    EXPECT_GE(book.Widths[1], 10);
    // Nothing but the workbook is left in the folder.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"orders.xlsx"});
}

TEST_F(WorkbookWriter, AFileThatCannotBeWrittenIsNamedAndAnOldOneStays) {
    const TGridModel model = Model({{"A"}, {"1"}});
    const std::vector<TCellKind> kinds = {TCellKind::Number};
    // The parent folder doesn't exist, so the write must fail with ENOENT, and the exception must
    // carry the path the caller gave.
    const std::string missing = (Folder / "no such folder" / "x.xlsx").string();
    try {
        WriteWorkbookFile(model, kinds, TDateLocale::English(), missing);
        // FAIL records a failure and returns; it doesn't throw an EFileWriteError, so the handler
        // below can't hide it.
        FAIL() << "written";
    } catch (const EFileWriteError& e) {
        EXPECT_EQ(e.Path(), missing);
        EXPECT_EQ(e.code().value(), ENOENT);
    }
    // A folder in place of the file: refused, the folder untouched.
    const std::filesystem::path folder = Folder / "taken.xlsx";
    std::filesystem::create_directory(folder);
    EXPECT_THROW(WriteWorkbookFile(model, kinds, TDateLocale::English(), folder.string()),
                 EFileWriteError);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(WorkbookColumns, AmountsAndCountsAreNumbersTheOrderNumberIsText) {
    const std::vector<TCellKind> orders = OrderCellKinds();
    // The size is asserted first because the indexing below is unchecked and a short list would be
    // read past its end.
    ASSERT_EQ(orders.size(), static_cast<std::size_t>(kOrderColumns));
    EXPECT_EQ(orders[kDateColumn], TCellKind::Date);
    EXPECT_EQ(orders[4], TCellKind::Number);   // Cost
    EXPECT_EQ(orders[10], TCellKind::Number);  // # Line Item
    EXPECT_EQ(orders[kIenColumn], TCellKind::Text);
    EXPECT_EQ(orders[11], TCellKind::Text);  // Vendor
    const std::vector<TCellKind> items = ItemCellKinds();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kItemColumns));
    EXPECT_EQ(items[10], TCellKind::Number);  // Total Cost
    EXPECT_EQ(items[1], TCellKind::Text);

    // Just the extension changes; the commas, blanks and folder stay. A CSV path comes back as
    // given, and an empty path stays empty instead of turning into a bare ".xlsx".
    EXPECT_EQ(ExportFileOf("/f/Jul 01, 2018_Jul 31, 2018.csv", TExportKind::Workbook),
              "/f/Jul 01, 2018_Jul 31, 2018.xlsx");
    EXPECT_EQ(ExportFileOf("/f/a.csv", TExportKind::Csv), "/f/a.csv");
    EXPECT_EQ(ExportFileOf("", TExportKind::Workbook), "");
}

}  // namespace
}  // namespace kestrine

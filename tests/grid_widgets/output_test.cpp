#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <streambuf>
#include <system_error>

#include "grid/csv_writer.h"
#include "grid/page_layout.h"
#include "grid/widgets/sort_grid.h"
#include "tests/grid_widgets/grid_test_support.h"

namespace kestrine {
namespace {

using testing::Fill;

std::string Csv(const std::vector<std::vector<std::string>>& rows, int cols,
                TCsvCells cells = TCsvCells::AsTheyAre) {
    TGridModel m(cols, static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            m.SetCells(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
        }
    }
    std::ostringstream out;
    WriteCSV(m, out, cells);
    return out.str();
}

TEST(WriteCSV, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(Csv({{"a,b", "x"}}, 2), "\"a,b\",x\r\n");
    EXPECT_EQ(Csv({{"", "", ""}, {"1", "2", "3"}}, 3), ",,\r\n1,2,3\r\n");
    EXPECT_EQ(Csv({{"5\" bolt, steel"}}, 1), "\"5\"\" bolt, steel\"\r\n");
    EXPECT_EQ(Csv({{"say \"hi\""}}, 1), "\"say \"\"hi\"\"\"\r\n");
    EXPECT_EQ(Csv({{"two\r\nlines", "lf\nonly"}}, 2), "\"two\r\nlines\",\"lf\nonly\"\r\n");
    EXPECT_EQ(Csv({{" padded ", "caf\xC3\xA9"}}, 2), " padded ,caf\xC3\xA9\r\n");
    // Plain cells of every length class are copied whole.
    EXPECT_EQ(Csv({{"a", "abc", "abcd", "seven77", "exactly8", "sixteen bytes..",
                    "a plain cell longer than sixteen"}},
                  7),
              "a,abc,abcd,seven77,exactly8,sixteen bytes..,a plain cell longer than sixteen\r\n");
    // Cells never set are empty, in a row holding some and in one holding none.
    EXPECT_EQ(Csv({{"a"}, {}, {"", "b"}}, 3), "a,,\r\n,,\r\n,b,\r\n");
}

// The rule itself, a cell at a time, to check the writer's faster paths against.
std::string CsvByTheRule(const TGridModel& m) {
    std::string out;
    for (int r = 0; r < m.RowCount(); ++r) {
        for (int c = 0; c < m.ColCount(); ++c) {
            if (c > 0) {
                out += ',';
            }
            std::string_view cell = m.CellView(c, r);
            if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
                out += cell;
                continue;
            }
            out += '"';
            for (char ch : cell) {
                out += ch;
                if (ch == '"') {
                    out += '"';
                }
            }
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

// The stream's output and the file's (written over a longer file) are the rule's.
void ExpectAsTheRule(const TGridModel& m) {
    const std::string expected = CsvByTheRule(m);
    std::ostringstream out;
    WriteCSV(m, out);
    EXPECT_TRUE(out.str() == expected) << "the stream's output differs";
    QTemporaryDir dir;
    const std::string file = dir.filePath("rows.csv").toStdString();
    {
        std::ofstream old(file, std::ios::binary);
        old << std::string(expected.size() + 999, 'x');
    }
    WriteCSVFile(m, file);
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == expected) << "the file's output differs";
}

// Scatters the data rows in memory as a sort leaves them.
void Scatter(TGridModel& m, std::mt19937& random) {
    std::vector<int32_t> order(static_cast<size_t>(m.RowCount() - 1));
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), random);
    m.PermuteRows(1, order);
}

// Cells around the lengths where the writer changes how it moves text, the first ten with
// nothing to quote.
const std::vector<std::string> kCellPool = {"",
                                            "7",
                                            "ab",
                                            "Net 30",
                                            std::string(15, 'p'),
                                            std::string(16, 'q'),
                                            std::string(31, 'r'),
                                            std::string(32, 's'),
                                            std::string(33, 't'),
                                            std::string(70, 'u'),
                                            "a,b",
                                            "say \"hi\"",
                                            "two\r\nlines",
                                            "lf\nonly",
                                            "caf\xC3\xA9",
                                            std::string(40, 'v') + ",",
                                            "\""};

// Rows of many batches: some filled whole (their blocks sized exactly, so a read past one is
// caught), some cell by cell, some only in part, one wider than 64 KiB and one larger than a
// batch's room.
TEST(WriteCSV, ManyScatteredRowsComeOutAsTheRuleSays) {
    constexpr int kCols = 9;  // the last is never set
    const int rows = 3 * kCsvRowsPerWrite + 77;
    TGridModel m(kCols, rows);
    std::mt19937 random(11);
    for (int r = 0; r < rows; ++r) {
        const int cells = r % 5 == 4 ? static_cast<int>(random() % (kCols - 1)) : kCols - 1;
        std::vector<std::string> values;
        for (int c = 0; c < cells; ++c) {
            // Rows of the first kind hold nothing to quote; the others may.
            values.push_back(kCellPool[random() % (r % 3 == 0 ? 10 : kCellPool.size())]);
        }
        if (r % 7 == 6) {
            for (int c = 0; c < cells; ++c) {
                m.SetCells(c, r, values[c]);
            }
        } else {
            m.SetRowCells(r, values);
        }
    }
    m.SetCells(3, 100, std::string(70000, 'w'));
    m.SetCells(5, 2000, std::string(300000, '"'));
    Scatter(m, random);
    ExpectAsTheRule(m);
}

// A cell a spreadsheet would run as a formula shows as text when guarded; a plain number stays
// a number, and the raw export keeps every cell.
TEST(WriteCSV, GuardedCellsShowAsText) {
    const struct {
        const char* Cell;
        const char* Guarded;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTAB", "'\tTAB"},
        {"\rCR", "\"'\rCR\""},
        {"-", "'-"},
        {"-.", "'-."},
        {"-1.2.3", "'-1.2.3"},
        {"- 5", "'- 5"},
        {"-1e5", "'-1e5"},
        {"-12.50", "-12.50"},
        {"+7", "+7"},
        {"-.5", "-.5"},
        {"-12.", "-12."},
        {"a=b", "a=b"},
        {"'=x", "'=x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Csv({{c.Cell, "x"}}, 2, TCsvCells::FormulasGuarded),
                  std::string(c.Guarded) + ",x\r\n")
            << c.Cell;
    }
    EXPECT_EQ(Csv({{"=1+1", "@A"}}, 2), "=1+1,@A\r\n");

    // Rows that point into a reply's text are guarded as well.
    TGridModel m(2, 1);
    m.SetRowCells(0, std::vector<std::string>{"A", "B"});
    const std::vector<int> pieceOfColumn = {1, 2};
    ASSERT_EQ(m.SetRowsFromText(1, "=1+1^ok\r\n-3^=2\r\n", pieceOfColumn, '^'), 2);
    ASSERT_TRUE(m.Row(1).PointsIntoText());
    std::ostringstream out;
    WriteCSV(m, out, TCsvCells::FormulasGuarded);
    EXPECT_EQ(out.str(), "A,B\r\n'=1+1,ok\r\n-3,'=2\r\n");
}

// Rows pointing into a reply's text: the cells lie apart in their lines, between delimiters,
// pieces left out, in another order, or past a line's end.
TEST(WriteCSV, RowsInAReplysTextComeOutAsTheRuleSays) {
    std::mt19937 random(5);
    std::string text;
    const int lines = 2 * kCsvRowsPerWrite + 9;
    for (int i = 0; i < lines; ++i) {
        const size_t pieces = i % 4 == 3 ? random() % 6 : 6;
        for (size_t k = 0; k < pieces; ++k) {
            std::string cell;
            do {
                cell = kCellPool[random() % (i % 3 == 0 ? 10 : kCellPool.size())];
            } while (cell.find_first_of("\r\n") != std::string::npos);
            text += (k > 0 ? "^" : "") + cell;
        }
        text += "\r\n";
    }
    const std::vector<int> pieceOfColumn = {1, 2, 4, 3, 6};  // piece 5 left out
    TGridModel m(6, 1);
    m.SetRowCells(0, std::vector<std::string>{"A", "B", "D", "C", "F", "none"});
    ASSERT_EQ(m.SetRowsFromText(1, text, pieceOfColumn, '^'), lines);
    ASSERT_TRUE(m.Row(1).PointsIntoText());
    Scatter(m, random);
    ExpectAsTheRule(m);
}

// A comma, CR or LF at every place of a cell, across the sixteen-byte words in which the writer
// looks for them, beside plain cells, a double quote and a text too long to look through that way:
// in rows of their own and in rows pointing into a reply's text.
TEST(WriteCSV, CellsToQuoteAmongPlainOnesComeOutAsTheRuleSays) {
    std::vector<std::vector<std::string>> rows;
    for (int at = 0; at < 40; ++at) {
        for (char special : {',', '\r', '\n'}) {
            std::string cell(40, 'x');
            cell[static_cast<size_t>(at)] = special;
            rows.push_back({"plain", cell, std::string(static_cast<size_t>(at), 'y'), "a,b"});
        }
    }
    rows.push_back({"say \"hi\"", "a,b", "", "x"});
    rows.push_back({std::string(5000, 'z') + ",", "a,b", "c", ""});
    TGridModel blocks(4, static_cast<int>(rows.size()) + 1);
    std::string reply;
    for (size_t r = 0; r < rows.size(); ++r) {
        blocks.SetRowCells(static_cast<int>(r) + 1, rows[r]);
        if (rows[r][1].find_first_of("\r\n") == std::string::npos) {
            reply += rows[r][0] + "^" + rows[r][2] + "^" + rows[r][1] + "^skip,\r" + "^" +
                     rows[r][3] + "\r\n";
        }
    }
    ExpectAsTheRule(blocks);
    TGridModel loaded(4, 1);
    const std::vector<int> pieceOfColumn = {1, 3, 2, 5};
    ASSERT_GT(loaded.SetRowsFromText(1, reply, pieceOfColumn, '^'), 40);
    ASSERT_TRUE(loaded.Row(1).PointsIntoText());
    ExpectAsTheRule(loaded);
}

// Takes `room` bytes, then fails every write.
class TFullBuffer : public std::streambuf {
  public:
    explicit TFullBuffer(size_t room) : room_(room) {}

  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
        room_ -= static_cast<size_t>(taken);
        return taken;
    }
    int_type overflow(int_type ch) override {
        return room_ > 0 && ch != traits_type::eof() ? (--room_, ch) : traits_type::eof();
    }

  private:
    size_t room_;
};

TEST(WriteCSV, AFailedWriteIsThrownAndNothingHangs) {
    TGridModel m(3, 4 * kCsvRowsPerWrite);
    for (int r = 0; r < m.RowCount(); ++r) {
        m.SetRowCells(r, std::vector<std::string>{"order " + std::to_string(r), "1.00", "OPEN"});
    }
    for (size_t room : {size_t{0}, size_t{1000}, size_t{50000}}) {  // of about 90 KB
        TFullBuffer full(room);
        std::ostream out(&full);
        EXPECT_THROW(WriteCSV(m, out), std::ios_base::failure) << "room " << room;
    }
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_THROW(WriteCSVFile(m, "/dev/full"), std::ios_base::failure);
    }
    QTemporaryDir dir;
    EXPECT_THROW(WriteCSVFile(m, dir.filePath("no such folder/rows.csv").toStdString()),
                 std::ios_base::failure);
}

class OutputTest : public ::testing::Test, public testing::TWithApp {
  protected:
    OutputTest() {
        grid.SetPlatform(&platform);
        grid.SetDefaultRowHeight(17);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        grid.SetPrinter(&printer);
    }

    QString Path(const char* name) { return dir.filePath(name); }

    // Pages of a PDF file: its page objects (not the page tree).
    static int PdfPages(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            return -1;
        }
        QString pdf = QString::fromLatin1(f.readAll());
        int n = 0;
        auto it = QRegularExpression("/Type\\s*/Page[^s]").globalMatch(pdf);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    }

    QTemporaryDir dir;
    testing::TScriptedGridPlatform platform;
    QPrinter printer{QPrinter::HighResolution};
    TSortGrid grid;
};

// Cells that a naive writer corrupts, read back by Python's csv module.
TEST_F(OutputTest, CsvRoundTripsThroughAnIndependentReader) {
    QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 is not installed; the independent CSV reader is missing";
    }
    const std::vector<std::vector<std::string>> rows{
        {"Item", "Note", "Empty", "Hidden"},
        {"5\" bolt, steel", "\"quoted\" start", "", "h1"},
        {"line\nbreak", "cr\ronly", "crlf\r\nend", "h2"},
        {"comma,", ",", "\"", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"  spaced  ", "tab\there", "", ""},
    };
    Fill(grid, rows);
    grid.SetColWidths(3, -1);  // hidden columns are written too
    std::string file = Path("orders.csv").toStdString();
    grid.SaveToCSV(file);
    ASSERT_TRUE(platform.Errors.empty());

    QProcess reader;
    reader.start(python, {"-c",
                          "import csv, json, sys\n"
                          "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                          "    print(json.dumps(list(csv.reader(f))))\n",
                          QString::fromStdString(file)});
    ASSERT_TRUE(reader.waitForFinished(30000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    QJsonArray read = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    ASSERT_EQ(read.size(), static_cast<qsizetype>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        QJsonArray cells = read[static_cast<qsizetype>(r)].toArray();
        ASSERT_EQ(cells.size(), 4) << "row " << r;
        for (size_t c = 0; c < 4; ++c) {
            EXPECT_EQ(cells[static_cast<qsizetype>(c)].toString().toStdString(), rows[r][c])
                << "row " << r << " col " << c;
        }
    }
    QFile raw(QString::fromStdString(file));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().endsWith("tab\there,,\r\n"));  // the last row ends with CR LF
}

// The message says why, so that the user knows what to mend.
TEST_F(OutputTest, SaveToCsvReportsAFileItCannotWriteAndWhy) {
    Fill(grid, {{"A"}, {"1"}});
    std::vector<std::pair<std::string, int>> bad{
        {Path("no such folder").toStdString() + "/orders.csv", ENOENT}};
    if (std::filesystem::exists("/dev/full")) {
        bad.push_back({"/dev/full", ENOSPC});  // opens, but every write fails: the disk is full
    }
    for (const auto& [file, error] : bad) {
        platform.Errors.clear();
        EXPECT_NO_THROW(grid.SaveToCSV(file));
        EXPECT_EQ(platform.Errors,
                  (std::vector<std::string>{"Can't write to file:\r" + file + "\r" +
                                            std::generic_category().message(error)}));
    }
}

// The detail display's export guards formulas; SaveToCSV alone writes the cells as they are.
TEST_F(OutputTest, SaveToCsvGuardsFormulasOnlyWhenAsked) {
    Fill(grid, {{"Vendor", "Cost"}, {"=HYPERLINK(1)", "-12.50"}});
    const std::string file = Path("orders.csv").toStdString();
    const auto read = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    grid.SaveToCSV(file);
    EXPECT_EQ(read(), "Vendor,Cost\r\n=HYPERLINK(1),-12.50\r\n");
    grid.SaveToCSV(file, TCsvCells::FormulasGuarded);
    EXPECT_EQ(read(), "Vendor,Cost\r\n'=HYPERLINK(1),-12.50\r\n");
    EXPECT_TRUE(platform.Errors.empty());
}

TEST(PageLayout, PageNumbersInOneAndTwoBands) {
    EXPECT_EQ(PageNumberText(3, 1, false), "Page 3");
    EXPECT_EQ(PageNumberText(3, 2, true), "Page 3-2");

    TPageLayoutInput in;
    in.PageWidth = 134;   // two columns of 60, each with its line and the gap after it
    in.PageHeight = 100;  // rows whose top lies at 30 .. 80 fit: six of height 10
    in.RowHeight = [](int) { return 10; };
    in.FromRow = 1;
    in.ToRow = 7;
    in.ColWidths = {60, 60};
    TPageLayout one = LayOutPages(in);
    ASSERT_EQ(one.BandCount, 1);
    ASSERT_EQ(one.Pages.size(), 2u);
    EXPECT_EQ(one.Pages[0].Rows.back(), (TPrintedRow{6, 80}));  // exactly PH - 20: stays
    EXPECT_EQ(one.Pages[1].Rows,
              (std::vector<TPrintedRow>{{0, 20}, {7, 30}}));  // every page starts with the header

    in.ColWidths = {60, 60, 60};
    TPageLayout two = LayOutPages(in);
    ASSERT_EQ(two.BandCount, 2);
    std::vector<std::string> texts;
    for (const auto& p : two.Pages) {
        texts.push_back(PageNumberText(p.PageInBand, p.Band, two.BandCount > 1) + " cols " +
                        std::to_string(p.FirstCol) + "-" + std::to_string(p.LastCol) + " #" +
                        std::to_string(p.Number));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Page 1-1 cols 0-1 #1", "Page 2-1 cols 0-1 #2",
                                               "Page 1-2 cols 2-2 #3", "Page 2-2 cols 2-2 #4"}));
}

TEST(PageLayout, BandsScaleAndOddRows) {
    // Each column takes its width + 1 and the gap, scaled; a column wider than the page is a
    // band alone; a hidden column takes nothing.
    ASSERT_EQ(kPrintColumnGap, 6);
    EXPECT_EQ(ColumnBands({500, 20, 20}, 100, 1),
              (std::vector<std::pair<int, int>>{{0, 0}, {1, 2}}));
    EXPECT_EQ(ColumnBands({9, 9, 9}, 384, 12), (std::vector<std::pair<int, int>>{{0, 1}, {2, 2}}));
    EXPECT_EQ(ColumnBands({9, 9, 9}, 383, 12),
              (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(ColumnBands({-1, 10, -1}, 17, 1), (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_EQ(ColumnBands({-1, 30, -1, 5}, 17, 1),
              (std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {3, 3}}));

    TPageLayoutInput in;
    in.PageWidth = 1000;
    in.PageHeight = 1200;
    in.ScaleX = in.ScaleY = 12;
    in.ColWidths = {50};
    in.RowHeight = [](int row) { return row < 3 ? 17 : 24; };  // rows past the grid: default
    in.FromRow = 1;
    in.ToRow = 3;
    TPageLayout l = LayOutPages(in);
    ASSERT_EQ(l.Pages.size(), 1u);
    EXPECT_EQ(l.Pages[0].Rows, (std::vector<TPrintedRow>{{0, 240}, {1, 444}, {2, 648}, {3, 936}}));
    // A row taller than any page gets a page of its own instead of pages without end.
    in.RowHeight = [](int row) { return row == 2 ? 500 : 17; };
    l = LayOutPages(in);
    ASSERT_EQ(l.Pages.size(), 3u);
    EXPECT_EQ(l.Pages[1].Rows.size(), 2u);
    EXPECT_EQ(l.Pages[1].Rows[1].Row, 2);
    in.FromRow = 5;
    in.ToRow = 4;
    l = LayOutPages(in);
    ASSERT_EQ(l.Pages.size(), 1u);
    EXPECT_EQ(l.Pages[0].Rows.size(), 1u);  // the header alone
}

TEST_F(OutputTest, PrintWithoutAPrinterSaysSo) {
    Fill(grid, {{"A"}, {"1"}});
    printer.setOutputFileName(Path("none.pdf"));
    platform.HasPrinter = false;
    grid.Print();
    grid.PrintWithSetup();
    EXPECT_EQ(platform.Errors,
              (std::vector<std::string>{"No Printer is installed", "No Printer is installed"}));
    EXPECT_FALSE(QFile::exists(Path("none.pdf")));
}

TEST_F(OutputTest, PrintsToPdfAndAnEmptyLastRowWhenToRowIsRowCount) {
    grid.SetColCount(2);
    // Find the number of data rows that exactly fills one page.
    int rows = 1;
    for (;; ++rows) {
        grid.SetRowCount(rows + 2);
        if (grid.PageCount() > 1) {
            break;
        }
    }
    grid.SetRowCount(rows + 1);  // `rows` data rows
    ASSERT_EQ(grid.PageCount(), 1);
    for (int r = 1; r <= rows; ++r) {
        grid.SetCells(0, r, "row " + std::to_string(r));
    }
    grid.PrintOptions().SetJobTitle("Orders");
    grid.PrintOptions().SetFromRow(1);
    grid.PrintOptions().SetToRow(static_cast<uint32_t>(rows));
    printer.setOutputFileName(Path("exact.pdf"));
    grid.Print();
    EXPECT_EQ(PdfPages(Path("exact.pdf")), 1);
    EXPECT_EQ(printer.docName(), "Orders");

    grid.PrintOptions().SetToRow(static_cast<uint32_t>(grid.RowCount()));
    printer.setOutputFileName(Path("extra.pdf"));
    grid.Print();
    EXPECT_EQ(PdfPages(Path("extra.pdf")), 2);
    EXPECT_TRUE(platform.Errors.empty());
}

TEST_F(OutputTest, PrintWithSetupTakesTheDialogsRange) {
    Fill(grid, {{"A"}, {"1"}, {"2"}, {"3"}, {"4"}});
    grid.SetSelection({0, 2, 0, 3});
    printer.setOutputFileName(Path("setup.pdf"));
    platform.DialogAccepts = false;
    grid.PrintWithSetup();
    EXPECT_FALSE(QFile::exists(Path("setup.pdf")));

    platform.DialogAccepts = true;
    platform.DialogRange = prSelection;
    platform.DialogCopies = 3;
    grid.PrintWithSetup();
    EXPECT_EQ(grid.PrintOptions().FromRow(), 2u);
    EXPECT_EQ(grid.PrintOptions().ToRow(), 3u);
    EXPECT_EQ(grid.PrintOptions().Copies(), 3u);
    EXPECT_EQ(grid.PrintOptions().PrintRange(), prSelection);
    EXPECT_EQ(PdfPages(Path("setup.pdf")), 1);

    platform.DialogRange = prAllPages;
    grid.PrintWithSetup();
    EXPECT_EQ(grid.PrintOptions().FromRow(), 1u);
    EXPECT_EQ(grid.PrintOptions().ToRow(), 5u);
    EXPECT_EQ(platform.DialogsShown, 3);
}

TEST_F(OutputTest, PageCountFollowsTheBands) {
    grid.SetColCount(3);
    grid.SetRowCount(150);
    int oneBand = grid.PageCount();
    EXPECT_GT(oneBand, 1);
    QRect paper = printer.pageLayout().paintRectPixels(printer.resolution());
    int fx = std::max(1, printer.logicalDpiX() / grid.logicalDpiX());
    grid.SetColWidths(1, paper.width() / fx + 50);  // wider than the page: a band of its own
    EXPECT_EQ(grid.PageCount(), 3 * oneBand);
}

// Printed, a text takes as much of its column as on the screen: the printer's resolution is
// not a whole multiple of the screen's, and the grid's own font at the printer's resolution
// would run past a column that holds the text on the screen.
TEST_F(OutputTest, PrintedTextKeepsToTheColumnsItFitsOnTheScreen) {
    grid.setFont(QFont("DejaVu Sans", 8));
    const int fx = std::max(1, printer.logicalDpiX() / grid.logicalDpiX());
    const QFont printed = PrintedFont(grid.font(), grid, printer, fx);
    const QFontMetricsF screen(grid.font(), &grid);
    const QFontMetricsF paper(printed, &printer);
    for (const char* text : {"157688.00", "200427.75", "ACME MEDICAL SUPPLY CORPORATION"}) {
        EXPECT_NEAR(paper.horizontalAdvance(QString::fromUtf8(text)) / fx,
                    screen.horizontalAdvance(QString::fromUtf8(text)), 1.0)
            << text << " at " << printer.logicalDpiX() << " dpi, " << fx << " dots a pixel";
    }
}

bool AllWhite(const QImage& img) {
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) != qRgb(255, 255, 255)) {
                return false;
            }
        }
    }
    return true;
}

TEST_F(OutputTest, PreviewDrawsTheTitleAndTheRows) {
    Fill(grid, {{"Vendor", "Cost"}, {"WWWWWWWWWWWW", "123.45"}, {"", ""}});
    grid.PrintOptions().SetPageTitle("PURCHASE ORDERS");
    grid.PrintOptions().SetPreviewPage(1);
    QImage page;
    grid.PrintPreview(page);
    ASSERT_FALSE(page.isNull());
    QRect paper = printer.pageLayout().paintRectPixels(printer.resolution());
    int fx = std::max(1, printer.logicalDpiX() / grid.logicalDpiX());
    EXPECT_EQ(page.width(), paper.width() / fx);

    auto inkIn = [&](const QRect& area) {
        int first = -1;
        for (int x = area.left(); x <= area.right() && first < 0; ++x) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                if (qGray(page.pixel(x, y)) < 128) {
                    first = x;
                    break;
                }
            }
        }
        return first;
    };
    QFont title = grid.font();
    title.setPointSize(10);
    int titleWidth = QFontMetrics(title, &grid).horizontalAdvance("PURCHASE ORDERS");
    int titleX = inkIn(QRect(0, 1, page.width(), 18));
    EXPECT_NEAR(titleX, page.width() / 2 - titleWidth / 2, 3);
    // Header row at 20, the first data row below it, from the left edge.
    EXPECT_NEAR(inkIn(QRect(0, 20, 60, 17)), 0, 2);
    int rowTop = 20 + grid.RowHeights(1);
    EXPECT_NEAR(inkIn(QRect(0, rowTop, 60, 17)), 0, 2);
    // Column 0's text is clipped at its width, 64; column 1 starts after its line and the gap.
    const int second = 64 + 1 + kPrintColumnGap;
    EXPECT_EQ(inkIn(QRect(64, rowTop, second - 64, 17)), -1);
    EXPECT_NEAR(inkIn(QRect(second, rowTop, 60, 17)), second, 2);
    EXPECT_EQ(inkIn(QRect(0, rowTop + grid.RowHeights(2), 200, 17)), -1);  // the empty row
    // The page number at the bottom right.
    EXPECT_GT(inkIn(QRect(page.width() / 2, page.height() - 19, page.width() / 2, 15)), 0);

    for (uint32_t none : {0u, 2u}) {
        grid.PrintOptions().SetPreviewPage(none);
        QImage blank(page.size(), QImage::Format_RGB32);
        blank.fill(Qt::black);
        grid.PrintPreview(blank);
        EXPECT_TRUE(AllWhite(blank)) << "preview page " << none;
    }
}

}  // namespace
}  // namespace kestrine

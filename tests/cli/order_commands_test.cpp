// `orders` and `items` against the simulated server over TCP, and the habits every command
// shares: hints under failures, warnings for what cannot travel, the verify-code change.
#include "cli/order_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "broker/errors.h"
#include "cli/hints.h"
#include "cli/row_output.h"
#include "grid/grid_model.h"
#include "orders/display_dates.h"
#include "sim/order_store.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/built_program.h"
#include "tests/support/sim_orders.h"
#include "tests/support/workbook_reader.h"

namespace kestrine::cli {
namespace {

using Lines = std::vector<std::string>;

// A newline at the very end adds no empty line, so "a\nb\n" gives two lines. Empty text gives
// none, which is how the tests recognise output without rows.
Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Cuts a TSV row at its tabs and keeps empty cells, including one at the end, so the size of the
// result is the true number of columns. "a\t\tb" gives "a", "" and "b", and an empty row gives one
// empty cell.
Lines Cells(const std::string& row) {
    Lines cells;
    std::size_t from = 0;
    while (true) {
        const std::size_t tab = row.find('\t', from);
        // In the last cell tab is npos, so the length is larger than what is left and substr stops
        // at the end of the row.
        cells.push_back(row.substr(from, tab - from));
        if (tab == std::string::npos) {
            return cells;
        }
        from = tab + 1;
    }
}

using kestrine::test::SampleOrder;

// Adds a small, known set of orders to the signed-on fixture. The tests rely on its numbers: three
// orders in July 2018 and one just after, and orders with two, no and 81 item lines. A test that
// adds orders of its own must choose dates that do not upset the counts it expects.
class CliOrders : public test::CliTest {
  protected:
    CliOrders() {
        sim::OrderStore store(Sim->Database());
        // The store is emptied first so that the row counts depend only on what is put in below.
        store.Clear();
        store.PutCustomField({"REQ", "REQUESTOR"});
        sim::OrderStore::Writer w = store.NewWriter();
        // The vendors are picked for the output tests: a comma and quotes for CSV and JSON, a
        // small first letter for sorting, and a letter outside ASCII. Order 14 is dated one day
        // after July and must stay out of a query for that month.
        w.PutOrder(SampleOrder(11, 20180701, "Zeta, \"Z\" Supply", 2));
        w.PutOrder(SampleOrder(12, 20180715, "alpha medical", 0));
        w.PutOrder(SampleOrder(13, 20180731, "Müller GmbH", 81));
        w.PutOrder(SampleOrder(14, 20180801, "Outside", 1));
        // 81 lines is one more than the 80 that the server will list, so asking for the items of
        // order 13 brings its refusal instead of rows.
        for (int line = 1; line <= 81; ++line) {
            sim::SimOrderItem item;
            item.OrderIEN = 13;
            item.LineNumber = line;
            item.Description = "LINE " + std::to_string(line);
            w.PutItem(item);
        }
        for (int line = 1; line <= 2; ++line) {
            sim::SimOrderItem item;
            item.OrderIEN = 11;
            item.LineNumber = line;
            item.ItemNumber = "I" + std::to_string(line);
            // One description holds a comma and the other a quote mark, so both characters pass
            // through the item output too.
            item.Description = line == 1 ? "GLOVE, EXAM" : "TAPE 1\"";
            w.PutItem(item);
        }
        // Only order 11 has a value for the custom field.
        w.PutCustomValue(11, "REQ", "SMITH,JANE");
    }

    // Runs `orders` against the simulator and returns the lines of standard output. The exit code
    // goes to Status, and Err keeps its text until the next run, so tests check Status before they
    // trust the rows.
    Lines Orders(std::vector<std::string> rest) {
        std::vector<std::string> args = {"orders", "--server", Server()};
        args.insert(args.end(), rest.begin(), rest.end());
        Status = Run(args);
        return SplitLines(Out.str());
    }

    int Status = -1;
};

TEST_F(CliOrders, OrdersAreTheDisplaysGridHeadingsFirst) {
    const Lines rows =
        Orders({"--from", "2018-07-01", "--to", "2018-07-31", "--custom", "REQUESTOR - REQ"});
    ASSERT_EQ(Status, kExitOk) << Err.str();
    // Four lines are the headings and orders 11, 12 and 13. Order 14 falls outside the range.
    ASSERT_EQ(rows.size(), 4u);
    const Lines headings = Cells(rows[0]);
    ASSERT_EQ(headings.size(), 21u);
    EXPECT_EQ(headings[0], "STN");
    EXPECT_EQ(headings[11], "Vendor");
    // The heading is the part of "REQUESTOR - REQ" before the dash, and the blank in front of the
    // dash stays with it.
    EXPECT_EQ(headings[17], "REQUESTOR ");
    EXPECT_EQ(headings[20], "IEN 442");
    const Lines first = Cells(rows[1]);
    ASSERT_EQ(first.size(), 21u);
    // The text of a date depends on the user's locale, so the expected cell is built with the same
    // function and not written out.
    EXPECT_EQ(first[1], DateToText(EncodeDate(2018, 7, 1), UserDateLocale()));
    EXPECT_EQ(first[11], "Zeta, \"Z\" Supply");
    EXPECT_EQ(first[17], "SMITH,JANE");
    EXPECT_EQ(first[20], "11");
    EXPECT_EQ(Cells(rows[3])[11], "Müller GmbH");
    // The total goes to standard error, which keeps standard output to rows that a script can
    // read.
    EXPECT_EQ(Err.str(), "Total Records Found : 3\n");
    // The custom value sent is the text between the separators, as the window sends it.
    const auto requests = Sim->Requests("KWYHL LIST");
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].Params.size(), 5u);
    // The server takes dates as year less 1700, then month and day: 2018 gives 318, so 2018-07-01
    // is sent as 3180701.
    EXPECT_EQ(requests[0].Params[0].Value, "3180701");
    EXPECT_EQ(requests[0].Params[1].Value, "3180731");
    EXPECT_EQ(requests[0].Params[2].Value, "REQ");
    // Only one custom field was chosen, and the next place is sent empty instead of being left
    // out.
    EXPECT_EQ(requests[0].Params[3].Value, "");
}

TEST_F(CliOrders, SortAndCsv) {
    Lines rows = Orders({"--from=2018-07-01", "--to=2018-07-31", "--sort", "vendor"});
    ASSERT_EQ(Status, kExitOk) << Err.str();
    ASSERT_EQ(rows.size(), 4u);
    // Comparing bytes would put "alpha medical" last, since small letters come after capitals.
    // Expecting it first proves that case is ignored.
    EXPECT_EQ(Cells(rows[1])[11], "alpha medical");  // not case sensitive
    EXPECT_EQ(Cells(rows[3])[11], "Zeta, \"Z\" Supply");
    // A column can also be named by its number, counted from 0. 20 is the order number at the end
    // of the row, so descending order puts 13 first.
    rows = Orders({"--from=2018-07-01", "--to=2018-07-31", "--sort", "20:desc"});
    EXPECT_EQ(Cells(rows[1])[20], "13");

    // The process number in the name keeps test processes that run at the same time from using the
    // same file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kestrine-orders-" + std::to_string(getpid()) + ".csv");
    // This single day holds only order 11, the one whose vendor needs quoting.
    Orders({"--from=2018-07-01", "--to=2018-07-01", "--csv", file.string()});
    ASSERT_EQ(Status, kExitOk) << Err.str();
    std::ifstream in(file, std::ios::binary);
    // The file is opened in binary and read whole, since the line ends are part of what is
    // checked.
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    const std::size_t firstEnd = csv.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_EQ(csv.substr(0, 16), "STN,Date,PO,Meth");
    // A cell with a comma or a quote is wrapped in quotes and its own quotes are doubled.
    EXPECT_NE(csv.find(",\"Zeta, \"\"Z\"\" Supply\","), std::string::npos) << csv;
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");

    // "-" stands for standard output, and the bytes there must equal those of the file.
    Orders({"--from=2018-07-01", "--to=2018-07-01", "--csv", "-"});
    EXPECT_EQ(Out.str(), csv);

    // An unknown column is wrong usage, not an empty result. Only the start of the message is
    // compared.
    Orders({"--from=2018-07-01", "--to=2018-07-01", "--sort", "Nothing"});
    EXPECT_EQ(Status, kExitUsage);
    EXPECT_EQ(Err.str().rfind("kestrine-cli: --sort: no column 'Nothing'", 0), 0u) << Err.str();
}

// --csv is for a spreadsheet: a vendor's text that would run as a formula shows as text, a
// negative cost stays a number; --csv-raw keeps every cell.
TEST_F(CliOrders, CsvGuardsFormulasAndCsvRawDoesNot) {
    {
        sim::OrderStore store(Sim->Database());
        sim::OrderStore::Writer w = store.NewWriter();
        // Order 15 is the only one on this day. Its vendor starts with "=", its method with "@"
        // and its cost with "-", three characters that can start a formula in a spreadsheet.
        sim::SimOrder order = SampleOrder(15, 20180720, "=HYPERLINK(\"http://x\",\"y\")", 0);
        order.TotalCost = "-12.50";
        order.Method = "@SUM(1)";
        w.PutOrder(order);
    }
    const std::vector<std::string> day = {"--from=2018-07-20", "--to=2018-07-20"};
    // Runs the day's query with the given option writing to standard output, and returns the text
    // as a copy, because the next run clears Out.
    const auto csv = [&](const char* option) {
        std::vector<std::string> args = day;
        args.insert(args.end(), {option, "-"});
        Orders(args);
        EXPECT_EQ(Status, kExitOk) << Err.str();
        return Out.str();
    };
    const std::string guarded = csv("--csv");
    // The apostrophe goes in before the quoting, so it stands inside the quotes, directly in front
    // of "=".
    EXPECT_NE(guarded.find(",\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\","), std::string::npos)
        << guarded;
    // This cell has no comma or quote, so it gets the apostrophe but no quotes around it.
    EXPECT_NE(guarded.find(",'@SUM(1),"), std::string::npos) << guarded;
    // A leading minus is left alone when the whole cell is a number, so the column can still be
    // added up.
    EXPECT_NE(guarded.find(",-12.50,"), std::string::npos) << guarded;
    const std::string raw = csv("--csv-raw");
    EXPECT_NE(raw.find(",\"=HYPERLINK("), std::string::npos) << raw;
    EXPECT_NE(raw.find(",@SUM(1),"), std::string::npos) << raw;

    // Asking for both forms is refused even though each alone could write to standard output.
    std::vector<std::string> both = day;
    both.insert(both.end(), {"--csv", "-", "--csv-raw", "-"});
    Orders(both);
    EXPECT_EQ(Status, kExitUsage);
    EXPECT_EQ(Err.str(),
              "kestrine-cli: --format, --csv, --csv-raw and --xlsx cannot be given together (see "
              "kestrine-cli orders --help)\n");
}

// --xlsx writes a workbook with the rows of the TSV: costs numbers, dates dates, a vendor's
// formula a string; it needs a file and takes no byte-order mark.
TEST_F(CliOrders, WorkbookKeepsTypesAndTextStaysText) {
    {
        sim::OrderStore store(Sim->Database());
        sim::OrderStore::Writer w = store.NewWriter();
        sim::SimOrder order = SampleOrder(15, 20180720, "=HYPERLINK(\"http://x\",\"y\")", 0);
        order.TotalCost = "-12.50";
        w.PutOrder(order);
    }
    const std::vector<std::string> range = {"--from=2018-07-01", "--to=2018-07-31"};
    // The same query as TSV serves as the yardstick: the workbook must have as many rows, headings
    // included.
    const Lines tsv = Orders(range);
    ASSERT_EQ(Status, kExitOk) << Err.str();
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kestrine-orders-" + std::to_string(getpid()) + ".xlsx");
    std::vector<std::string> args = range;
    args.insert(args.end(), {"--xlsx", file.string()});
    Orders(args);
    ASSERT_EQ(Status, kExitOk) << Err.str();
    EXPECT_EQ(Out.str(), "");
    // The workbook is read completely into memory here, so its file can be removed before the
    // checks.
    const kestrine::test::TReadWorkbook book = kestrine::test::ReadWorkbook(file);
    std::filesystem::remove(file);
    ASSERT_TRUE(book.Opened) << book.Error;
    EXPECT_EQ(book.Rows, static_cast<int>(tsv.size()));
    EXPECT_EQ(book.Cols, 21);
    EXPECT_EQ(book.At(0, 4).Value, "Cost");
    // The formula's row is looked for by its text, so the test does not depend on the order of the
    // rows. -1 means that it was not found.
    int formulaRow = -1;
    for (int r = 1; r < book.Rows; ++r) {
        EXPECT_EQ(book.At(r, 1).Type, "datetime") << r;
        // The order number stays a string although it consists of digits.
        EXPECT_EQ(book.At(r, 20).Type, "str") << r;
        if (book.At(r, 11).Value.rfind("=HYPERLINK", 0) == 0) {
            formulaRow = r;
        }
    }
    // This rules out both -1 and row 0, the headings, before the row number is used below.
    ASSERT_GT(formulaRow, 0);
    EXPECT_EQ(book.At(formulaRow, 11).Type, "str");
    EXPECT_EQ(book.At(formulaRow, 11).Value, "=HYPERLINK(\"http://x\",\"y\")");
    EXPECT_EQ(book.At(formulaRow, 1).Value, "2018-07-20");
    EXPECT_EQ(book.At(formulaRow, 4).Type, "float");
    // The cell holds the number itself, so "-12.50" reads back as -12.5. Its second decimal is now
    // a matter of the cell's format, checked next.
    EXPECT_EQ(book.At(formulaRow, 4).Value, "-12.5");
    EXPECT_EQ(book.At(formulaRow, 4).Format, "0.00");

    // A workbook can go neither to standard output nor together with another format, and a
    // byte-order mark belongs only to CSV. The common ending of the messages is added in the loop.
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } refused[] = {
        {{"--xlsx", "-"},
         "kestrine-cli: --xlsx needs a file (a workbook is no text for standard output)"},
        {{"--xlsx", file.string(), "--bom"},
         "kestrine-cli: --bom is for CSV output (--csv, --csv-raw or --format csv)"},
        {{"--xlsx", file.string(), "--csv", "-"},
         "kestrine-cli: --format, --csv, --csv-raw and --xlsx cannot be given together"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> bad = range;
        bad.insert(bad.end(), c.Args.begin(), c.Args.end());
        Orders(bad);
        EXPECT_EQ(Status, kExitUsage);
        EXPECT_EQ(Err.str(), c.Err + " (see kestrine-cli orders --help)\n");
    }
    // The file of the successful run was removed above, so finding it again would mean that a
    // refused command had written it.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Every format writes the same rows: json one object per line keyed by the headings, valid for
// a JSON reader; the byte-order mark only before a CSV; --quiet leaves standard error empty.
TEST_F(CliOrders, FormatsForScripts) {
    const std::vector<std::string> range = {"--from=2018-07-01", "--to=2018-07-31"};
    // Adds options to the July range, runs the command and returns a copy of standard output.
    // Status and Err still belong to that run afterwards.
    auto orders = [&](std::vector<std::string> more) {
        std::vector<std::string> args = range;
        args.insert(args.end(), more.begin(), more.end());
        Orders(args);
        return Out.str();
    };
    const Lines tsv = SplitLines(orders({"--format", "tsv"}));
    ASSERT_EQ(Status, kExitOk) << Err.str();
    ASSERT_EQ(tsv.size(), 4u);
    EXPECT_EQ(Err.str(), "Total Records Found : 3\n");

    const std::string json = orders({"--format=json", "--quiet"});
    ASSERT_EQ(Status, kExitOk) << Err.str();
    EXPECT_EQ(Err.str(), "");
    const Lines objects = SplitLines(json);
    // JSON has no heading line, so there are three lines where TSV has four.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].rfind("{\"STN\":\"", 0), 0u) << objects[0];
    EXPECT_NE(objects[0].find(",\"Vendor\":\"Zeta, \\\"Z\\\" Supply\","), std::string::npos)
        << objects[0];
    EXPECT_NE(objects[2].find("\"Vendor\":\"Müller GmbH\""), std::string::npos) << objects[2];
    // Custom columns that were not asked for have empty headings. Their keys are made from their
    // positions counted from 0, so no two keys are equal.
    EXPECT_NE(objects[0].find(",\"column 18\":\"\",\"column 19\":\"\",\"IEN 442\":\"11\"}"),
              std::string::npos)
        << objects[0];
    // A JSON reader takes every line, with the headings as keys and the cells as values.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kestrine-orders-" + std::to_string(getpid()) + ".json");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(file, std::ios::binary) << json;
    // The script parses each line by itself and exits with 0 only if the order numbers are 11, 12
    // and 13 in that order and the first object has 21 keys. Two equal keys would fall together in
    // Python's dictionary and leave fewer than 21.
    const std::string check =
        "python3 -c 'import json,sys\n"
        "rows=[json.loads(l) for l in open(sys.argv[1],encoding=\"utf-8\")]\n"
        "sys.exit(0 if [r[\"IEN 442\"] for r in rows]==[\"11\",\"12\",\"13\"] and "
        "len(rows[0])==21 else 1)' " +
        file.string();
    EXPECT_EQ(std::system(check.c_str()), 0) << json;
    std::filesystem::remove(file);

    // A tab inside a cell becomes a blank in tsv, so the columns stay; json keeps it escaped.
    {
        sim::OrderStore store(Sim->Database());
        sim::OrderStore::Writer w = store.NewWriter();
        // The date in August keeps this order out of the July range that the later checks in this
        // test use.
        w.PutOrder(SampleOrder(16, 20180805, "Tab\tVendor", 0));
    }
    // The arguments are built by hand because the lambda above would put the July range in front.
    std::vector<std::string> tabDay = {"orders", "--server", Server(), "--from=2018-08-05",
                                       "--to=2018-08-05"};
    ASSERT_EQ(Run(tabDay), kExitOk) << Err.str();
    const Lines tabRows = SplitLines(Out.str());
    ASSERT_EQ(tabRows.size(), 2u);
    // A tab let through unchanged would split the vendor and give 22 cells.
    ASSERT_EQ(Cells(tabRows[1]).size(), 21u);
    EXPECT_EQ(Cells(tabRows[1])[11], "Tab Vendor");
    tabDay.insert(tabDay.end(), {"--format", "json"});
    ASSERT_EQ(Run(tabDay), kExitOk) << Err.str();
    EXPECT_NE(Out.str().find("\"Vendor\":\"Tab\\tVendor\""), std::string::npos) << Out.str();

    const std::string csv = orders({"--format", "csv", "--bom"});
    ASSERT_EQ(Status, kExitOk) << Err.str();
    // The mark is the three bytes EF BB BF, directly in front of the first heading. The hex escape
    // ends before "S", which is no hex digit, so the literal needs no split.
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBFSTN,", 0), 0u) << csv;
    EXPECT_EQ(orders({"--csv-raw", "-", "--bom"}).rfind("\xEF\xBB\xBFSTN,", 0), 0u);
    // Without --bom the CSV starts with the heading itself.
    EXPECT_EQ(orders({"--csv", "-"}).rfind("STN,", 0), 0u);

    // --bom is refused with JSON and also alone, where the output is TSV. --format csv together
    // with --csv is refused too, although both ask for CSV.
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } refused[] = {
        {{"--format", "xml"}, "kestrine-cli: --format wants tsv, csv or json, not 'xml'"},
        {{"--format", "json", "--bom"},
         "kestrine-cli: --bom is for CSV output (--csv, --csv-raw or --format csv)"},
        {{"--bom"}, "kestrine-cli: --bom is for CSV output (--csv, --csv-raw or --format csv)"},
        {{"--format", "csv", "--csv", "-"},
         "kestrine-cli: --format, --csv, --csv-raw and --xlsx cannot be given together"},
    };
    for (const auto& c : refused) {
        orders(c.Args);
        EXPECT_EQ(Status, kExitUsage);
        EXPECT_EQ(Err.str(), c.Err + " (see kestrine-cli orders --help)\n");
        EXPECT_EQ(Out.str(), "");
    }
}

TEST(CliJson, KeysAreTheHeadingsMadeUnique) {
    // The headings are numbered from 0. The empty ones at 1 and 4 become "column 1" and "column
    // 4", and the second "Vendor", at 3, gets its position added while the first keeps its plain
    // name.
    EXPECT_EQ(JsonKeys({"STN", "", "Vendor", "Vendor", "", "IEN"}),
              (std::vector<std::string>{"STN", "column 1", "Vendor", "Vendor (column 3)",
                                        "column 4", "IEN"}));
}

TEST(CliJson, StringsAreValidWhateverTheServerSent) {
    // Bytes that are not valid UTF-8 become U+FFFD, one for each byte: the overlong pair gives two
    // and the surrogate three. DEL is escaped although JSON does not demand it, and the slash is
    // left alone. The control characters are given with a length of 6 and the NUL is appended
    // separately, since a plain literal would stop at it.
    const struct {
        std::string Text;
        std::string Json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
        {std::string("\x01\x1F\t\n\r\x7F", 6) + std::string(1, '\0'),
         "\"\\u0001\\u001f\\t\\n\\r\\u007f\\u0000\""},
        {"Peña Müller €", "\"Peña Müller €\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // four bytes
        {"a\xFF"
         "b",
         "\"a\\ufffdb\""},                                         // never UTF-8
        {"\xC3", "\"\\ufffd\""},                                   // cut short
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                        // overlong
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
        {"\x80x", "\"\\ufffdx\""},                                 // a stray continuation byte
    };
    for (const auto& c : cases) {
        // The function appends to its target, so each case needs a fresh, empty string.
        std::string json;
        AppendJsonString(c.Text, json);
        EXPECT_EQ(json, c.Json) << c.Text;
    }
}

// Without --sort the rows go out as the reply comes: those before a connection lost in the
// middle of the reply are written, while a CSV file is still replaced only by a whole reply.
TEST_F(CliOrders, RowsAreWrittenAsTheReplyArrives) {
    {
        sim::OrderStore store(Sim->Database());
        sim::OrderStore::Writer w = store.NewWriter();
        // Forty more orders make the reply long enough to be cut in the middle. With the three of
        // July and the headings, a whole listing has 44 lines.
        for (int i = 0; i < 40; ++i) {
            w.PutOrder(SampleOrder(100 + i, 20180710, "Vendor " + std::to_string(i), 0));
        }
    }
    Sim->SetFault("KWYHL LIST", sim::SimFault{sim::SimFault::Kind::CloseMidReply, 1, "", 0});
    const Lines rows = Orders({"--from=2018-07-01", "--to=2018-07-31"});
    EXPECT_EQ(Status, kExitFailed);
    // The headings and at least one order must have been written before the connection was lost.
    // The exact number depends on how the reply was cut, so only its bounds are checked.
    ASSERT_GE(rows.size(), 2u) << Err.str();
    EXPECT_EQ(Cells(rows[0])[0], "STN");
    // The first row must be complete, with all its columns.
    EXPECT_EQ(Cells(rows[1]).size(), 21u);
    EXPECT_LT(rows.size(), 44u);
    // The total is left out when the reply did not come to its end, since the number would be
    // wrong.
    EXPECT_EQ(Err.str().find("Total Records Found"), std::string::npos) << Err.str();

    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kestrine-cut-" + std::to_string(getpid()) + ".csv");
    // The first fault was used up by the run above, so it is set again. The third run, with no new
    // fault, succeeds.
    Sim->SetFault("KWYHL LIST", sim::SimFault{sim::SimFault::Kind::CloseMidReply, 1, "", 0});
    Orders({"--from=2018-07-01", "--to=2018-07-31", "--csv", file.string()});
    EXPECT_EQ(Status, kExitFailed);
    // No file existed before, and the cut reply must not leave one with part of the rows.
    EXPECT_FALSE(std::filesystem::exists(file));
    Orders({"--from=2018-07-01", "--to=2018-07-31", "--csv", file.string()});
    EXPECT_EQ(Status, kExitOk) << Err.str();
    std::ifstream in(file, std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    // 44 line ends are the headings and 43 orders. Counting newlines works because no cell here
    // contains one.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 44);
}

std::string CliExecutable() {
    return kestrine::test::BuiltProgram("cli/kestrine-cli");
}

// kestrine-cli as a process of its own with standard output to `output`, allowed files of
// `fileSize` bytes at the most: with SIGXFSZ ignored a write past that fails (EFBIG) as on a full
// disk. Returns what it wrote on standard error; `status` is its exit status.
std::string RunLimited(const std::vector<std::string>& args, const char* output, rlim_t fileSize,
                       int& status) {
    const std::string bin = CliExecutable();
    // The pointers lead into the strings of args, which live until the call returns. execv wants
    // an array that ends with a null pointer and takes char* without const, hence the casts.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("kestrine-cli"));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // Standard error of the child comes back through this pipe: index 0 is the end to read and
    // index 1 the end to write.
    int errPipe[2];
    if (::pipe(errPipe) != 0) {
        ADD_FAILURE() << "pipe";
        return "";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // From here to execv the code runs in the child, so the redirections and the limit do not
        // touch the test process.
        const int out = ::open(output, O_WRONLY);
        ::dup2(out, 1);
        ::dup2(errPipe[1], 2);
        ::close(errPipe[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are set. They survive execv, as does the ignored
        // signal, so the program itself runs under them. The limit applies to files and not to the
        // pipe, so the error message still gets through.
        const rlimit limit{fileSize, fileSize};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    std::string err;
    char buf[4096];
    // The parent has closed its own writing end, otherwise read would wait forever for an end that
    // never comes. Reading until that end before waitpid also keeps the child from blocking on a
    // full pipe.
    for (ssize_t n; (n = ::read(errPipe[0], buf, sizeof buf)) > 0;) {
        err.append(buf, static_cast<std::size_t>(n));
    }
    ::close(errPipe[0]);
    ::waitpid(pid, &status, 0);
    // A wait status is turned into the exit code, or -1 if the program was ended by a signal.
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return err;
}

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, which the
// comparisons in the tests then report.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A CSV file that cannot be written whole keeps its old text, and the message says why.
TEST_F(CliOrders, ACsvFileIsReplacedWholeOrNotAtAll) {
    // mkdtemp writes the chosen name over the X's, so it needs a string of its own that can be
    // changed. A private folder also makes it possible to count its files below.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrine-csv-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    const std::filesystem::path file = folder / "items.csv";
    // The file exists beforehand with old text and mode 0640, so this run replaces a file and does
    // not create one.
    std::ofstream(file) << "old text";
    ::chmod(file.c_str(), 0640);
    Status = Run({"items", "--server", Server(), "--csv", file.string(), "11"});
    EXPECT_EQ(Status, kExitOk) << Err.str();
    EXPECT_EQ(ReadAll(file).substr(0, 5), "Line ") << ReadAll(file);
    // The new content must come with the old permissions: 0640 is read and write for the owner and
    // read for the group.
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);

    // The old text is put back, so that the failing run below has something to preserve.
    std::ofstream(file) << "old text";
    int status = -1;
    // 64 bytes are too few for the order's CSV, so writing fails partway. Standard output goes to
    // /dev/null and plays no part.
    std::string err = RunLimited({"items", "--server", Server(), "--csv", file.string(), "11"},
                                 "/dev/null", 64, status);
    EXPECT_EQ(status, kExitFailed) << err;
    EXPECT_NE(err.find("kestrine-cli: cannot write '" + file.string() +
                       "': " + std::generic_category().message(EFBIG)),
              std::string::npos)
        << err;
    EXPECT_EQ(ReadAll(file), "old text");
    // Only items.csv itself may be in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
    std::filesystem::remove_all(folder);

    // Writing to /dev/full fails with ENOSPC, but not every system has that device, so the check
    // is skipped where it is missing. The size limit is lifted here so that it cannot be the cause
    // of the failure.
    if (std::filesystem::exists("/dev/full")) {
        err = RunLimited({"items", "--server", Server(), "--csv", "-", "11"}, "/dev/full",
                         RLIM_INFINITY, status);
        EXPECT_EQ(status, kExitFailed) << err;
        EXPECT_NE(err.find("kestrine-cli: cannot write standard output: " +
                           std::generic_category().message(ENOSPC)),
                  std::string::npos)
            << err;
    }
}

// Each column sorts in its own type, as the window's grid sorts it: money and counts as numbers
// (an empty cell first), the date by the day it stands for across the turn of the year, texts
// as texts; the item grid's quantities and costs as numbers.
TEST_F(CliOrders, SortFollowsTheTypeOfEachColumn) {
    {
        sim::OrderStore store(Sim->Database());
        sim::OrderStore::Writer w = store.NewWriter();
        // The values are chosen so that sorting them as text gives another order. As text
        // "10031.34" comes before "1072.34" and "99.50" last, the reverse of their order as
        // numbers. The line counts 12, 9, 100 and 2 work the same way.
        struct TSeed {
            int IEN, Date;
            const char* Cost;
            int Lines;
        };
        for (const TSeed& seed : std::vector<TSeed>{{31, 20181201, "10031.34", 12},
                                                    {32, 20190101, "1072.34", 9},
                                                    {33, 20181215, "", 100},
                                                    {34, 20190110, "99.50", 2}}) {
            sim::SimOrder order =
                SampleOrder(seed.IEN, seed.Date, "V" + std::to_string(seed.IEN), seed.Lines);
            order.TotalCost = seed.Cost;
            w.PutOrder(order);
        }
        int line = 0;
        for (const char* quantity : {"10", "9", "", "100"}) {
            sim::SimOrderItem item;
            item.OrderIEN = 31;
            item.LineNumber = ++line;
            item.Quantity = quantity;
            // The empty quantity gives the cost ".00", not an empty cell. It counts as zero and
            // comes last in descending order.
            item.TotalCost = std::string(quantity) + ".00";
            w.PutItem(item);
        }
    }
    // Collects one column from top to bottom and starts at row 1 to leave out the headings.
    auto column = [](const Lines& rows, int c) {
        Lines cells;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            cells.push_back(Cells(rows[r])[static_cast<std::size_t>(c)]);
        }
        return cells;
    };
    struct TCase {
        const char* Sort;
        int Column;
        Lines Expected;
    };
    // The Date case checks column 20, the order numbers, because the date's own text depends on
    // the locale. Orders 31 and 33 are from December 2018 and 32 and 34 from January 2019, so text
    // that starts with the month would sort them wrongly. "cost:desc" shows that column names
    // match in small letters too.
    for (const TCase& c : std::vector<TCase>{
             {"Cost", 4, {"", "99.50", "1072.34", "10031.34"}},
             {"cost:desc", 4, {"10031.34", "1072.34", "99.50", ""}},
             {"Date", 20, {"31", "33", "32", "34"}},
             {"# Line Item:desc", 10, {"100", "12", "9", "2"}},
             {"Vendor:desc", 11, {"V34", "V33", "V32", "V31"}},
         }) {
        // The range covers the turn of the year, stays below the limit of 100 days and leaves out
        // the fixture's orders from the summer.
        const Lines rows = Orders({"--from=2018-11-25", "--to=2019-01-31", "--sort", c.Sort});
        ASSERT_EQ(Status, kExitOk) << Err.str();
        EXPECT_EQ(column(rows, c.Column), c.Expected) << c.Sort;
    }
    for (const TCase& c :
         std::vector<TCase>{{"Qty", 2, {"", "9", "10", "100"}},
                            {"Total Cost:desc", 10, {"100.00", "10.00", "9.00", ".00"}}}) {
        // The item lines were put under order 31 only. The column numbers in these cases are those
        // of the item grid, not of the order grid.
        Status = Run({"items", "--server", Server(), "--sort", c.Sort, "31"});
        ASSERT_EQ(Status, kExitOk) << Err.str();
        EXPECT_EQ(column(SplitLines(Out.str()), c.Column), c.Expected) << c.Sort;
    }
}

TEST_F(CliOrders, TheDisplaysDateChecks) {
    // From 1 January 2021 it is 100 days to 11 April, which is still allowed, and 101 to 12 April,
    // which is not. A range of a single day is allowed. 30 February is refused as no date at all,
    // with the message for wrong usage of --from.
    const struct {
        std::vector<std::string> Dates;
        const char* Err;  // nullptr: the query runs
    } cases[] = {
        {{"--from=2018-07-01"}, "kestrine-cli: No Date Range: Please select a date range.\n"},
        {{}, "kestrine-cli: No Date Range: Please select a date range.\n"},
        {{"--from=2018-07-02", "--to=2018-07-01"},
         "kestrine-cli: Error with Date Selected: The Starting Date must be before the Ending "
         "Date\n"},
        {{"--from=2021-01-01", "--to=2021-04-12"},
         "kestrine-cli: Over Limit: You have selected a range of more than 100 days.\n"},
        {{"--from=2021-01-01", "--to=2021-04-11"}, nullptr},
        {{"--from=2018-07-31", "--to=2018-07-31"}, nullptr},
        {{"--from=2018-02-30", "--to=2018-03-01"},
         "kestrine-cli: --from wants a day as YYYY-MM-DD, not '2018-02-30' (see kestrine-cli "
         "orders --help)\n"},
    };
    for (const auto& c : cases) {
        // The log is emptied so that each case is judged by its own requests.
        Sim->ClearRequests();
        Orders(c.Dates);
        if (c.Err) {
            EXPECT_EQ(Status, kExitUsage) << c.Err;
            EXPECT_EQ(Err.str(), c.Err);
            // The dates are checked before anything is sent: a refused range does not even
            // connect.
            EXPECT_TRUE(Sim->Requests().empty());
        } else {
            EXPECT_EQ(Status, kExitOk) << Err.str();
            EXPECT_EQ(Sim->Requests("KWYHL LIST").size(), 1u);
        }
    }
}

TEST_F(CliOrders, CustomListShowsTheChoicesAsTheBoxListsThem) {
    // The list needs no dates and has no heading line. Its text is in the form that --custom
    // takes.
    EXPECT_EQ(Orders({"--custom-list"}), Lines{"REQUESTOR - REQ"});
    EXPECT_EQ(Status, kExitOk) << Err.str();
}

TEST_F(CliOrders, ItemAnswers) {
    // Runs `items` for one order and returns its lines, with the exit code in Status as for
    // Orders.
    auto items = [&](const std::string& ien) {
        Status = Run({"items", "--server", Server(), ien});
        return SplitLines(Out.str());
    };
    Lines rows = items("11");
    ASSERT_EQ(Status, kExitOk) << Err.str();
    // The headings and the two lines of order 11.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Cells(rows[0])[0], "Line #");
    EXPECT_EQ(Cells(rows[1])[12], "GLOVE, EXAM");
    EXPECT_EQ(Err.str(), "");
    // The order number goes as the only parameter the server receives.
    const auto requests = Sim->Requests("KWYHL ITEM DET");
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].Params.size(), 1u);
    EXPECT_EQ(requests[0].Params[0].Value, "11");

    // The server's two messages are no rows: nothing on standard output, a status of its own.
    rows = items("13");
    // Order 13 has 81 lines. The answer has an exit code of its own, so a script can tell it from
    // a failure and from an order without items.
    EXPECT_EQ(Status, kExitMoreThan80);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(Err.str(),
              "kestrine-cli: Information: More than 80 lines found for this PO, too many to "
              "display.\n");

    // Order 12 has no items. No format may write its headings in that case, so standard output
    // stays empty for all three.
    for (const char* format : {"tsv", "json", "csv"}) {
        Status = Run({"items", "12", "--server", Server(), "--format", format});
        EXPECT_EQ(Status, kExitNoData) << format;
        EXPECT_EQ(Out.str(), "") << format;
        EXPECT_EQ(Err.str(), "kestrine-cli: Information: No Data Found\n");
    }
    // Nor is a file written for them.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kestrine-items-" + std::to_string(getpid()) + ".csv");
    EXPECT_EQ(Run({"items", "--server", Server(), "--csv", file.string(), "12"}), kExitNoData);
    EXPECT_FALSE(std::filesystem::exists(file));

    // Options may follow the operand, and "--" ends them.
    Status = Run({"items", "11", "--server", Server(), "--sort", "Line #:desc"});
    ASSERT_EQ(Status, kExitOk) << Err.str();
    rows = SplitLines(Out.str());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Cells(rows[1])[12], "TAPE 1\"");
    // After "--" the text "--sort" is an order number and no option. No such order exists, so the
    // result is the one for no data.
    EXPECT_EQ(Run({"items", "--server", Server(), "--", "--sort"}), kExitNoData);
    // Earlier runs in this test have left requests in the log, so only the last one is looked at.
    EXPECT_EQ(Sim->Requests("KWYHL ITEM DET").back().Params[0].Value, "--sort");
}

TEST_F(CliOrders, AUserWithoutTheContextIsToldWhy) {
    // This demo user can sign on but may not use the context that the command needs. The message
    // has to name that context, so that the user knows what to ask for.
    UseDemoUser(104);
    Orders({"--from=2018-07-01", "--to=2018-07-31"});
    EXPECT_EQ(Status, kExitFailed);
    EXPECT_NE(Err.str().find("KWYHL GUI"), std::string::npos) << Err.str();
    EXPECT_EQ(Out.str(), "");
}

TEST(CliHints, PlainLinesForTheCommonFailures) {
    const char* const cut =
        "hint: the server closed the connection in the middle of a reply; it may have stopped or "
        "refused the request, or the peer at db.example:9200 is not an Orvane server";
    // The code alone does not decide the hint. 20002 gets one only if the message speaks of a
    // remote procedure that was not found. The action "connection lost" outranks the code, so
    // 10060 with it gives the cut-reply hint and not the one for a timeout. An empty Hint means
    // that nothing is added.
    const struct {
        int Code;
        const char* Action;
        const char* Message;
        const char* Hint;
    } cases[] = {
        {10061, "WSAConnectByName", "Error was: WSAECONNREFUSED",
         "hint: nothing is listening at db.example:9200; is the server running there, on that "
         "port?"},
        {11001, "", "Error was: WSAHOST_NOT_FOUND",
         "hint: the name 'db.example' is not known to this machine; check its spelling, or give "
         "an address"},
        {10060, "recv", "Error was: WSAETIMEDOUT",
         "hint: the server did not answer within 45 seconds; a larger --timeout may help, or the "
         "server is not the one expected"},
        {20002, "", "Function was: Remote procedure 'NO SUCH' not found",
         "hint: the server has no remote procedure of that name; check its spelling and case"},
        {20002, "", "Function was: <UNDEF>X", ""},
        // A reply cut short, whatever code the socket was left with.
        {0, "connection lost", "Error was: No error code returned", cut},
        {10060, "connection lost", "Error was: WSAETIMEDOUT", cut},
        {0, "recv", "Error was: No error code returned", ""},
    };
    for (const auto& c : cases) {
        const EBrokerError error(c.Message, c.Action, c.Code, "");
        // The host, port and time limit passed here are the ones that must appear in the texts
        // above.
        EXPECT_EQ(FailureHint(error, "db.example", 9200, 45), c.Hint) << c.Code;
    }
    // Each character is listed once, in the order of its first appearance, so the second "Ł" adds
    // nothing while the small "ł" counts separately. "ó" and "€" exist in Windows-1252 and are not
    // listed.
    EXPECT_EQ(UnsendableCharacters("Łódź €5 ok? ł Ł"), (Lines{"Ł", "ź", "ł"}));
    // The dash, "Œ" and the curly apostrophe are outside Latin-1 but inside Windows-1252, so they
    // can be sent.
    EXPECT_TRUE(UnsendableCharacters("Müller – Œuvre ’").empty());
}

using CliHabits = test::CliTest;

TEST_F(CliHabits, WarningsForWhatCannotTravelAndATooShortTimeout) {
    // Neither problem stops the call: both are reported on standard error and the exit code is
    // still kExitOk.
    EXPECT_EQ(Run(Call({"--timeout", "5", "ZZSIM ECHO", "Łódź"})), kExitOk) << Err.str();
    EXPECT_EQ(Err.str(),
              "kestrine-cli: --timeout 5 is below the least of 30 seconds; 30 apply\n"
              "kestrine-cli: warning: literal 1 holds characters that Windows-1252 cannot carry; "
              "they are sent as \"?\": Ł ź\n");
    // "Ł" and "ź" come back as question marks while "ó" survives as c3 b3. The literal is split
    // before "d" because that letter would be read as part of the hex escape.
    EXPECT_EQ(Out.str(),
              "0^literal^?\xC3\xB3"
              "d?\n");
}

TEST_F(CliHabits, UnknownProcedureGetsAHint) {
    EXPECT_EQ(Run(Call({"NO SUCH THING"})), kExitFailed);
    EXPECT_NE(Err.str().find("Remote procedure 'NO SUCH THING' not found"), std::string::npos)
        << Err.str();
    // The newline in front makes sure that the hint starts a line of its own after the error.
    EXPECT_NE(Err.str().find("\nkestrine-cli: hint: the server has no remote procedure"),
              std::string::npos)
        << Err.str();
}

TEST_F(CliHabits, AnExpiredVerifyCodeIsChangedOnTheTerminal) {
    // This demo user's verify code has expired, so signing on leads to the change of code before
    // the call can run.
    UseDemoUser(103);
    Terminal.IsAvailable = true;
    // A confirmation that differs, then a code the rules refuse, then a good one.
    Terminal.Answers = {"NEWCODE123", "NEWCODE124", "short", "short", "NEWCODE123", "NEWCODE123"};
    EXPECT_EQ(Run(Call({"ZZSIM ECHO", "x"})), kExitOk) << Err.str();
    EXPECT_EQ(Out.str(), "0^literal^x\n");
    // The scripted terminal notes "secret:" for a prompt read without echo and "line:" for an
    // ordinary one. A code asked for with echo would fail here.
    for (const std::string& asked : Terminal.Asked) {
        EXPECT_EQ(asked.rfind("secret:", 0), 0u) << asked;
    }
    // Three tries with two prompts each, the new code and its confirmation.
    EXPECT_EQ(Terminal.Asked.size(), 6u);
    const std::string err = Err.str();
    EXPECT_NE(err.find("You must change your VERIFY CODE at this time."), std::string::npos) << err;
    EXPECT_NE(err.find("The confirmation code does not match."), std::string::npos) << err;
    EXPECT_NE(err.find("Your VERIFY CODE has been changed"), std::string::npos) << err;
    // Both codes typed above begin with this text, so neither may appear in anything that was
    // printed.
    EXPECT_EQ(err.find("NEWCODE"), std::string::npos) << err;

    // The new code signs on; the old one no longer does.
    Verify.Set("NEWCODE123");
    // With no answers left, any further prompt would meet the end of input, so this sign-on has to
    // succeed without another change.
    Terminal.Answers.clear();
    EXPECT_EQ(Run(Call({"ZZSIM ECHO", "y"})), kExitOk) << Err.str();
    Verify.Set("ELLVERIFY3");
    EXPECT_EQ(Run(Call({"ZZSIM ECHO", "z"})), kExitFailed);

    // Without answers the change ends and so does the sign-on.
    UseDemoUser(103);
    // Seeding again brings back the user's expired code, which the first part of the test had
    // replaced. UseDemoUser has already put the matching codes into the environment.
    sim::SeedDemoData(Sim->Users());
    // An answer without a value stands for the end of input at the first prompt.
    Terminal.Answers = {std::nullopt};
    EXPECT_EQ(Run(Call({"ZZSIM ECHO", "x"})), kExitFailed);
    EXPECT_NE(Err.str().find("sign-on was not completed"), std::string::npos) << Err.str();
}

TEST(CliDates, StrftimeFormatsBecomeDatePatterns) {
    // %e is a day without a leading zero and becomes a single "d", %b becomes the short month
    // name, the E in %Ey is passed over, and %D stands for the whole of month, day and short year.
    EXPECT_EQ(DatePatternOf("%m/%d/%y"), "MM/dd/yy");
    EXPECT_EQ(DatePatternOf("%d.%m.%Y"), "dd.MM.yyyy");
    EXPECT_EQ(DatePatternOf("%Y-%m-%d"), "yyyy-MM-dd");
    EXPECT_EQ(DatePatternOf("%e %b %Ey"), "d MMM yy");
    EXPECT_EQ(DatePatternOf("%D"), "MM/dd/yy");
    EXPECT_EQ(ParseIsoDate("2020-02-29"), EncodeDate(2020, 2, 29));
    // The parser wants four, two and two digits with dashes between them and a day that exists:
    // 2019 is no leap year and there is no month 13. kZeroDate is the answer for whatever it
    // refuses, so callers must compare with it before they use the date.
    for (const char* bad : {"2019-02-29", "2020-2-29", "20200229", "", "2020-13-01"}) {
        EXPECT_EQ(ParseIsoDate(bad), kZeroDate) << bad;
    }
}

}  // namespace
}  // namespace kestrine::cli

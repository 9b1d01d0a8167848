// The purchasing procedures over orders in the data file, spoken to byte by byte on loopback.
#include "sim/order_procedures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "broker/cipher.h"
#include "sim/demo_data.h"
#include "sim/demo_orders.h"
#include "sim/order_store.h"
#include "sim/sim_database.h"
#include "tests/support/sim_orders.h"
#include "tests/support/sim_raw_client.h"
#include "tests/support/sim_running.h"

namespace kestrine::sim {
namespace {

using test::RawParam;
using test::RawReply;
using test::RawRpcRequest;
using test::RunningSim;
using test::SimRawClient;
using Lines = std::vector<std::string>;

// Type code 0 makes a literal parameter; the third member, which carries the entries of a list,
// stays empty.
RawParam Lit(std::string value) {
    return RawParam{0, std::move(value), {}};
}

// Cuts an answer at each CRLF. A final CRLF adds no empty line, so "a\r\nb\r\n" and "a\r\nb" both
// give two lines, and empty data gives none; the checks on line counts rest on this.
Lines SplitData(const std::string& data) {
    Lines lines;
    for (std::size_t from = 0; from < data.size();) {
        const std::size_t end = data.find("\r\n", from);
        // Without a further CRLF, end is npos and the length becomes huge; substr cuts it back to
        // the rest of the text.
        lines.push_back(data.substr(from, end - from));
        from = end == std::string::npos ? data.size() : end + 2;
    }
    return lines;
}

// Keeps empty pieces, the last one included: "a^^" gives three pieces and an empty line gives one.
// That is what lets the tests check for 21 pieces when the last codes are blank.
std::vector<std::string> Pieces(const std::string& line) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    while (true) {
        const std::size_t end = line.find('^', from);
        pieces.push_back(line.substr(from, end - from));
        if (end == std::string::npos) {
            return pieces;
        }
        from = end + 1;
    }
}

// A connection signed on as the plain demo user, optionally in the orders' context.
class OrderClient {
  public:
    // Signs on with the codes of the demo user numbered duz, then asks for the context if wanted.
    // A duz that no demo user has sends no sign-on at all, and the sign-on reply isn't checked
    // here, so a failure shows up in later calls.
    OrderClient(int port, bool withContext, std::int64_t duz = 101) : raw_(port) {
        for (const DemoUser& user : DemoUsers()) {
            if (user.DUZ == duz) {
                Raw("YQS AV CODE",
                    {Lit(Enc(std::string(user.AccessCode) + ";" + user.VerifyCode))});
            }
        }
        // This has to follow the sign-on, because a connection that isn't signed on is refused a
        // context. The reply is kept so that a test can look at a refusal.
        if (withContext) {
            context_ = Raw("ZNV CREATE CONTEXT", {Lit(Enc(kOrderContext))});
        }
    }
    // Checks just that a whole reply came back. Tests that expect a refusal use this one, since
    // Call also requires an empty security segment.
    RawReply Raw(const std::string& procedure, const std::vector<RawParam>& params = {}) {
        RawReply reply = raw_.Call(RawRpcRequest(procedure, params), 20000);
        EXPECT_TRUE(reply.Complete) << procedure;
        return reply;
    }
    Lines Call(const std::string& procedure, const std::vector<RawParam>& params = {}) {
        const RawReply reply = Raw(procedure, params);
        EXPECT_EQ(reply.SecuritySegment, "") << procedure;
        return SplitData(reply.Data);
    }
    const RawReply& Context() const { return context_; }

  private:
    static std::string Enc(const std::string& plain) {
        return CipherEncode(plain, TCipherTable::Default());
    }
    SimRawClient raw_;
    RawReply context_;
};

// The sample order with every field filled.
SimOrder Order(std::int64_t ien, int date, int lines) {
    // The vendor holds an umlaut, double quotes and a comma, so the list test can see it arrive as
    // one piece, with the umlaut as the single byte FC.
    SimOrder o = test::SampleOrder(ien, date, "Müller \"Best\", GmbH", lines);
    o.TotalCost = "10.00";
    o.Status = "ORDERED";
    o.FCP = "101 MEDICAL SUPPLIES";
    o.CostCenter = "821100";
    o.Agent = "SMITH,JANE";
    o.ShipTo = "WAREHOUSE";
    o.FOB = "ORIGIN";
    o.Approver = "LEE,KIM";
    o.Primary2237 = "500-18-1-001-0001";
    o.CardHolder = "BROWN,SAM";
    o.LiqAmount = "9.00";
    return o;
}

// Each test gets its own running server with five orders. Sim is a member, so it is already up
// when the constructor body fills its database.
class OrderProcedures : public ::testing::Test {
  protected:
    OrderProcedures() {
        SeedDemoData(Sim->Users());
        OrderStore store(Sim->Database());
        store.Clear();
        // The code comes first here and the title second; KWYHL LIST X answers them the other way
        // round, REQUESTOR^REQ, and in the order they are put in here.
        store.PutCustomField({"REQ", "REQUESTOR"});
        store.PutCustomField({"FUND", "FUND"});
        OrderStore::Writer writer = store.NewWriter();
        // Out of entry order on purpose: the answer is in date order.
        writer.PutOrder(Order(7, 20180730, 0));
        // Orders 5 and 8 lie on the two ends of July 2018 and order 6 one day before it. A bound
        // that left out its own day would lose a row, and a loose lower bound would add a fifth.
        writer.PutOrder(Order(5, 20180701, 2));
        writer.PutOrder(Order(6, 20180630, 1));
        // 81 and 80 lines stand on either side of the limit on item answers.
        writer.PutOrder(Order(8, 20180731, 81));
        writer.PutOrder(Order(9, 20180715, 80));
        for (int line = 1; line <= 81; ++line) {
            SimOrderItem item;
            item.LineNumber = line;
            item.ItemNumber = "I" + std::to_string(line);
            item.Description = "GLOVE, EXAM \"L\"";
            item.OrderIEN = 8;
            writer.PutItem(item);
            if (line <= 80) {
                item.OrderIEN = 9;
                writer.PutItem(item);
            }
            if (line <= 2) {
                item.OrderIEN = 5;
                writer.PutItem(item);
            }
        }
        writer.PutCustomValue(5, "REQ", "GARCÍA,MARÍA");
        writer.PutCustomValue(5, "FUND", "0160A1");
        writer.PutCustomValue(7, "FUND", "0160A2");
    }

    RunningSim Sim;
};

TEST_F(OrderProcedures, RefusedOutsideTheContextAndToUsersWithoutIt) {
    // Signed on but without a context, so what is refused here is the missing context and not the
    // missing sign-on.
    OrderClient noContext(Sim.Port(), false);
    for (const char* procedure : {"KWYHL LIST", "KWYHL LIST X", "KWYHL ITEM DET"}) {
        const RawReply reply = noContext.Raw(procedure, {Lit("3180701"), Lit("3180731")});
        EXPECT_NE(reply.SecuritySegment.find("KWYHL GUI"), std::string::npos) << procedure;
        EXPECT_EQ(reply.Data, "") << procedure;
    }
    // User 104 can sign on but isn't granted the orders' context. The failed request must leave
    // the connection without one, so the procedure is refused as well.
    OrderClient nogui(Sim.Port(), true, 104);
    EXPECT_NE(nogui.Context().SecuritySegment.find("does not have access to option"),
              std::string::npos);
    EXPECT_NE(nogui.Raw("KWYHL LIST X").SecuritySegment, "");
}

TEST_F(OrderProcedures, OrderListIsTheRangeInDateOrderWithBothEndsIncluded) {
    OrderClient client(Sim.Port(), true);
    // Dates travel as years since 1700, then month and day: 3180701 is 318 + 1700 = 2018, July 1.
    const Lines lines =
        client.Call("KWYHL LIST", {Lit("3180701"), Lit("3180731"), Lit(""), Lit(""), Lit("")});
    ASSERT_EQ(lines.size(), 4u);
    const std::vector<std::string> first = Pieces(lines[0]);
    // The last three pieces belong to the custom codes and are sent even when all three codes are
    // blank.
    ASSERT_EQ(first.size(), 21u);
    EXPECT_EQ(first[0], "01-JUL-2018");
    EXPECT_EQ(first[5], "5");  // the entry number
    EXPECT_EQ(first[8], "M\xFCller \"Best\", GmbH");
    EXPECT_EQ(first[9], "2");
    EXPECT_EQ(first[10], "500");
    EXPECT_EQ(first[13], "500-C5");
    EXPECT_EQ(first[17], "BROWN,SAM");
    EXPECT_EQ(Pieces(lines[1])[0], "15-JUL-2018");
    EXPECT_EQ(Pieces(lines[2])[0], "30-JUL-2018");
    EXPECT_EQ(Pieces(lines[3])[0], "31-JUL-2018");

    // A range of one day still finds order 7, and the three codes may be left out. A range without
    // orders gives no lines at all, unlike the item answer with its "No Data".
    EXPECT_EQ(client.Call("KWYHL LIST", {Lit("3180730"), Lit("3180730")}).size(), 1u);
    EXPECT_TRUE(client.Call("KWYHL LIST", {Lit("3190101"), Lit("3191231")}).empty());
}

// "GARCÍA,MARÍA" as it travels: one Windows-1252 byte per character.
constexpr const char* kGarcia =
    "GARC\xCD"
    "A,MAR\xCD"
    "A";

TEST_F(OrderProcedures, EachCustomCodeNamesTheFieldOfItsPiece) {
    OrderClient client(Sim.Port(), true);
    // The place of a code decides the piece it fills. An unknown code leaves its piece empty
    // instead of moving the later ones up, a code given twice fills both pieces, and text with a
    // quote in it is just another unknown code.
    const struct {
        const char* Codes[3];
        const char* Expected[3];  // pieces 19 to 21 of order 5
    } cases[] = {
        {{"REQ", "FUND", ""}, {kGarcia, "0160A1", ""}},
        {{"", "REQ", "FUND"}, {"", kGarcia, "0160A1"}},
        {{"FUND", "NOSUCH", "REQ"}, {"0160A1", "", kGarcia}},
        {{"' OR 1=1 --", "FUND", "FUND"}, {"", "0160A1", "0160A1"}},
    };
    for (const auto& c : cases) {
        const Lines lines = client.Call(
            "KWYHL LIST",
            {Lit("3180701"), Lit("3180701"), Lit(c.Codes[0]), Lit(c.Codes[1]), Lit(c.Codes[2])});
        ASSERT_EQ(lines.size(), 1u);
        const std::vector<std::string> pieces = Pieces(lines[0]);
        ASSERT_EQ(pieces.size(), 21u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pieces[18 + i], c.Expected[i]) << c.Codes[0] << "," << c.Codes[1];
        }
    }
    EXPECT_EQ(client.Call("KWYHL LIST X"), (Lines{"REQUESTOR^REQ", "FUND^FUND"}));
}

TEST_F(OrderProcedures, AWrongDateIsAnMError) {
    OrderClient client(Sim.Port(), true);
    // In turn: empty, six digits, month 13, February 29 in 2019, a leading 4, and a letter among
    // the digits.
    for (const char* bad : {"", "318070", "3181301", "3190229", "4180101", "2a80101"}) {
        const RawReply reply = client.Raw("KWYHL LIST", {Lit(bad), Lit("3180731")});
        ASSERT_FALSE(reply.Data.empty()) << bad;
        EXPECT_EQ(reply.Data[0], '\x18') << bad;
    }
    // 2020 is a leap year, so February 29 is a good date here and the answer is merely empty.
    EXPECT_EQ(client.Call("KWYHL LIST", {Lit("3200229"), Lit("3200229")}).size(), 0u);
}

TEST_F(OrderProcedures, ItemAnswers) {
    OrderClient client(Sim.Port(), true);
    const Lines two = client.Call("KWYHL ITEM DET", {Lit("5")});
    ASSERT_EQ(two.size(), 2u);
    const std::vector<std::string> pieces = Pieces(two[1]);
    ASSERT_EQ(pieces.size(), 13u);
    EXPECT_EQ(pieces[0], "2");
    EXPECT_EQ(pieces[1], "I2");
    EXPECT_EQ(pieces[12], "GLOVE, EXAM \"L\"");
    // Exactly 80 items are still listed; with 81 a single line of text takes the place of them
    // all.
    EXPECT_EQ(client.Call("KWYHL ITEM DET", {Lit("9")}).size(), 80u);
    EXPECT_EQ(client.Call("KWYHL ITEM DET", {Lit("8")}), Lines{"MORE THAN 80"});
    // Order 7 exists but has no items, and 12345 is no order. Text that isn't a plain number gets
    // the same answer, not an error.
    for (const char* none : {"7", "12345", "", "5 OR 1", "-5"}) {
        EXPECT_EQ(client.Call("KWYHL ITEM DET", {Lit(none)}), Lines{"No Data"}) << none;
    }
}

// Writes one line per order, sorted by entry number, with the stored line count beside the number
// of item rows found. Two files can then be compared as plain text.
std::string DumpOrders(const std::string& path) {
    SimDatabase db(path);
    std::string dump;
    SimStatement rows = db.Prepare(
        "SELECT o.ien || '^' || o.order_date || '^' || o.vendor || '^' || o.line_count,"
        " (SELECT COUNT(*) FROM order_item i WHERE i.order_ien = o.ien)"
        " FROM purchase_order o ORDER BY o.ien");
    while (rows.Step()) {
        dump += rows.ColumnText(0) + "^" + rows.ColumnText(1) + "\n";
    }
    return dump;
}

TEST(DemoOrders, TheSeedFixesTheOrdersWhichCoverTheAnswersAClientMeets) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kestrine-demo-orders-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The database closes when the lambda returns, so DumpOrders opens a finished file. The caller
    // holds the transaction around the seeding.
    auto make = [&](const std::string& name, std::uint64_t seed) {
        const std::string path = (dir / name).string();
        SimDatabase db(path);
        OrderStore store(db);
        db.Execute("BEGIN");
        SeedDemoOrders(store, {seed, 400, 300});
        db.Execute("COMMIT");
        return path;
    };
    const std::string a = DumpOrders(make("a.db", 7));
    const std::string b = DumpOrders(make("b.db", 7));
    const std::string c = DumpOrders(make("c.db", 8));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    SimDatabase db((dir / "a.db").string());
    // Gives -1 when the query yields no row, so a missing result can't pass for a count of 0.
    auto count = [&](const char* sql) {
        SimStatement st = db.Prepare(sql);
        return st.Step() ? st.ColumnInt(0) : -1;
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order"), 700);
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order WHERE order_date BETWEEN 20210101 AND "
                    "20210411"),
              300);
    EXPECT_GT(count("SELECT COUNT(*) FROM purchase_order WHERE line_count = 0"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM purchase_order WHERE line_count > 80"), 0);
    EXPECT_EQ(count("SELECT MAX(line_count) <= 120 FROM purchase_order"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order o WHERE line_count <> (SELECT COUNT(*)"
                    " FROM order_item i WHERE i.order_ien = o.ien)"),
              0);
    // Integer division leaves the year: 20210411 / 10000 is 2021. More than 4 means at least five
    // different years.
    EXPECT_GT(count("SELECT COUNT(DISTINCT order_date / 10000) FROM purchase_order"), 4);
    EXPECT_GT(count("SELECT COUNT(*) FROM purchase_order WHERE vendor LIKE '%,%'"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM purchase_order WHERE vendor LIKE '%\"%'"), 0);
    // The GLOB class matches a character outside the range from space to tilde, so at least one
    // vendor needs more than plain ASCII.
    EXPECT_GT(count("SELECT COUNT(*) FROM purchase_order WHERE vendor GLOB '*[^ -~]*'"), 0);
    // A caret in a value would split it in two and shift the pieces after it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order WHERE vendor LIKE '%^%' OR agent LIKE"
                    " '%^%'"),
              0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrine::sim

/*
 * Keeps purchase orders, their items and custom field values in SQLite tables and renders them as
 * caret-separated text lines. The OrderStore constructor creates the tables, which must exist
 * before a Writer prepares its inserts or a query runs. Writer fills them through three reusable
 * statements, while OrderLines and ItemLines read them back: the first streams a date range block
 * by block, the second returns one order's items as a single string. Dates are stored as YYYYMMDD
 * integers, so comparing numbers compares dates; InternalDateNumber converts the seven-digit
 * internal form to that.
 */
#include "sim/order_store.h"

#include <cstdio>

#include "sim/calendar.h"
#include "sim/sim_database.h"

namespace kestrine::sim {
namespace {

// Each statement can run again on an existing file without touching its data. The index on
// (order_date, ien) matches both the range filter and the sort of the order query. The item key
// (order_ien, line_number) likewise keeps one order's items together in line order. No foreign
// keys are declared, so nothing here ties items or custom values to an existing order.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS purchase_order ("
    " ien INTEGER PRIMARY KEY, order_date INTEGER NOT NULL, station TEXT NOT NULL,"
    " po_number TEXT NOT NULL, method TEXT NOT NULL, total_cost TEXT NOT NULL,"
    " status TEXT NOT NULL, fcp TEXT NOT NULL, cost_center TEXT NOT NULL, agent TEXT NOT NULL,"
    " ship_to TEXT NOT NULL, vendor TEXT NOT NULL, fob TEXT NOT NULL, approver TEXT NOT NULL,"
    " primary_2237 TEXT NOT NULL, card_holder TEXT NOT NULL, liq_amount TEXT NOT NULL,"
    " line_count INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS purchase_order_by_date ON purchase_order (order_date, ien)",
    "CREATE TABLE IF NOT EXISTS order_item ("
    " order_ien INTEGER NOT NULL, line_number INTEGER NOT NULL, item_number TEXT NOT NULL,"
    " quantity TEXT NOT NULL, unit_of_purchase TEXT NOT NULL, boc TEXT NOT NULL,"
    " contract TEXT NOT NULL, unit_cost TEXT NOT NULL, fsc TEXT NOT NULL,"
    " vendor_stock TEXT NOT NULL, conversion_factor TEXT NOT NULL, total_cost TEXT NOT NULL,"
    " nif TEXT NOT NULL, description TEXT NOT NULL, PRIMARY KEY (order_ien, line_number))"
    " WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS custom_field ("
    " code TEXT PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS order_custom_value ("
    " order_ien INTEGER NOT NULL, code TEXT NOT NULL, value TEXT NOT NULL,"
    " PRIMARY KEY (order_ien, code)) WITHOUT ROWID",
};

const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Fills the buffer from the last digit backwards, padding with zeros: value 7 with 2 digits gives
// "07". The value must not be negative and digits must not exceed 4, the size of the buffer;
// higher places of a longer value are dropped.
void AppendDigits(std::string& out, int value, int digits) {
    char text[4];
    for (int i = digits - 1; i >= 0; --i, value /= 10) {
        text[i] = static_cast<char>('0' + value % 10);
    }
    out.append(text, static_cast<std::size_t>(digits));
}

// The order date as the server writes it: day, month name and year, "30-JUL-2018". A month
// name reads the same whatever order of day and month a client's locale uses. Written digit by
// digit: the order stream writes one for every line.
void AppendDate(std::string& out, int yyyymmdd) {
    // For 20180730 the remainder by 100 is day 30, 201807 % 100 is month 7, and the division by
    // 10000 leaves year 2018.
    const int day = yyyymmdd % 100;
    const int month = yyyymmdd / 100 % 100;
    const int year = yyyymmdd / 10000;
    const char* name = month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
    // AppendDigits can write neither a negative number nor a five-digit year, so such values take
    // the slower formatting.
    if (yyyymmdd < 0 || year > 9999) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d-%s-%04d", day, name, year);
        out += text;
        return;
    }
    AppendDigits(out, day, 2);
    out += '-';
    out += name;
    out += '-';
    AppendDigits(out, year, 4);
}

// The order lines' columns, in piece order. Pieces 19 to 21 come from a join on the custom
// values for each code asked for, keyed by that bound code (?3 to ?5); a piece without a code
// is empty and needs no join.
std::string OrderQuery(const std::array<std::string, 3>& customCodes) {
    // The column order is the wire order: OrderLines copies the columns by index, so moving one
    // here moves a piece in every line.
    std::string columns =
        "SELECT o.order_date, o.total_cost, o.agent, o.primary_2237, o.liq_amount, o.ien,"
        " o.approver, o.cost_center, o.vendor, o.line_count, o.station, o.fob, o.method,"
        " o.po_number, o.status, o.fcp, o.ship_to, o.card_holder";
    std::string joins;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string c = "c" + std::to_string(i + 1);
        if (customCodes[i].empty()) {
            // The placeholder keeps later pieces in their places. With only the first and third
            // codes given, the columns are c1.value, NULL, c3.value, and the parameters used are
            // ?3 and ?5.
            columns += ", NULL";
            continue;
        }
        columns += ", " + c + ".value";
        // A left join keeps orders that have no value for the code. The key (order_ien, code)
        // allows at most one match, so a join cannot repeat an order.
        joins += " LEFT JOIN order_custom_value " + c + " ON " + c + ".order_ien = o.ien AND " + c +
                 ".code = ?" + std::to_string(3 + i);
    }
    return columns + " FROM purchase_order o" + joins +
           " WHERE o.order_date BETWEEN ?1 AND ?2 ORDER BY o.order_date, o.ien";
}

}  // namespace

// The first digit counts centuries from 1700 and the next two are the year within the century:
// "3180730" gives 1700 + 300 + 18 = 2018, then month 07 and day 30, so 20180730. First digits 1 to
// 3 limit the years to 1800 through 2099. A text without a real month and day gives nullopt.
std::optional<int> InternalDateNumber(const std::string& text) {
    if (text.size() != 7 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int century = text[0] - '0';
    const int year = 1700 + century * 100 + std::stoi(text.substr(1, 2));
    const int month = std::stoi(text.substr(3, 2));
    const int day = std::stoi(text.substr(5, 2));
    if (century < 1 || century > 3 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        return std::nullopt;
    }
    return year * 10000 + month * 100 + day;
}

OrderStore::OrderStore(SimDatabase& db) : db_(db) {
    for (const char* statement : kSchema) {
        db_.Execute(statement);
    }
}

// Rows that refer to orders go before the orders themselves. The four deletes are separate
// statements and no transaction is opened here, so a caller that needs all or nothing must hold
// one.
void OrderStore::Clear() {
    for (const char* table : {"DELETE FROM order_custom_value", "DELETE FROM order_item",
                              "DELETE FROM purchase_order", "DELETE FROM custom_field"}) {
        db_.Execute(table);
    }
}

void OrderStore::PutCustomField(const SimCustomField& field) {
    // The position of a new field is the number of fields already stored, so fields added to an
    // empty table get 0, 1, 2 and are listed in the order they were added.
    db_.Prepare(
           "INSERT OR REPLACE INTO custom_field (code, name, position)"
           " VALUES (?1, ?2, (SELECT COUNT(*) FROM custom_field WHERE code <> ?1))")
        .Bind(1, field.Code)
        .Bind(2, field.Name)
        .Run();
}

struct OrderStore::Writer::Statements {
    SimStatement Order, Item, Custom;
};

// Preparing the three inserts once lets a bulk load run them for many rows without parsing the SQL
// each time. The braces initialise Order, Item and Custom by position, so the order here must
// match the struct.
OrderStore::Writer::Writer(SimDatabase& db)
    : s_(new Statements{
          db.Prepare("INSERT OR REPLACE INTO purchase_order (ien, order_date, station, po_number,"
                     " method, total_cost, status, fcp, cost_center, agent, ship_to, vendor, fob,"
                     " approver, primary_2237, card_holder, liq_amount, line_count) VALUES (?1,"
                     " ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17,"
                     " ?18)"),
          db.Prepare("INSERT OR REPLACE INTO order_item (order_ien, line_number, item_number,"
                     " quantity, unit_of_purchase, boc, contract, unit_cost, fsc, vendor_stock,"
                     " conversion_factor, total_cost, nif, description) VALUES (?1, ?2, ?3, ?4,"
                     " ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"),
          db.Prepare("INSERT OR REPLACE INTO order_custom_value (order_ien, code, value)"
                     " VALUES (?1, ?2, ?3)")}) {}

OrderStore::Writer::~Writer() = default;

// Writing an existing IEN replaces that order's row but leaves its items and custom values in
// place. LineCount is stored as given; PutItem does not update it.
void OrderStore::Writer::PutOrder(const SimOrder& o) {
    SimStatement& st = s_->Order;
    // SQLite refuses new bindings on a statement that has run until it is reset, so the reset
    // comes before the first Bind. PutItem and PutCustomValue follow the same order.
    st.Reset();
    st.Bind(1, o.IEN)
        .Bind(2, std::int64_t{o.OrderDate})
        .Bind(3, o.Station)
        .Bind(4, o.PONumber)
        .Bind(5, o.Method)
        .Bind(6, o.TotalCost)
        .Bind(7, o.Status)
        .Bind(8, o.FCP)
        .Bind(9, o.CostCenter)
        .Bind(10, o.Agent)
        .Bind(11, o.ShipTo)
        .Bind(12, o.Vendor)
        .Bind(13, o.FOB)
        .Bind(14, o.Approver)
        .Bind(15, o.Primary2237)
        .Bind(16, o.CardHolder)
        .Bind(17, o.LiqAmount)
        .Bind(18, std::int64_t{o.LineCount})
        .Run();
}

void OrderStore::Writer::PutItem(const SimOrderItem& i) {
    SimStatement& st = s_->Item;
    st.Reset();
    st.Bind(1, i.OrderIEN)
        .Bind(2, std::int64_t{i.LineNumber})
        .Bind(3, i.ItemNumber)
        .Bind(4, i.Quantity)
        .Bind(5, i.UnitOfPurchase)
        .Bind(6, i.BOC)
        .Bind(7, i.Contract)
        .Bind(8, i.UnitCost)
        .Bind(9, i.FSC)
        .Bind(10, i.VendorStock)
        .Bind(11, i.ConversionFactor)
        .Bind(12, i.TotalCost)
        .Bind(13, i.NIF)
        .Bind(14, i.Description)
        .Run();
}

void OrderStore::Writer::PutCustomValue(std::int64_t orderIEN, const std::string& code,
                                        const std::string& value) {
    SimStatement& st = s_->Custom;
    st.Reset();
    st.Bind(1, orderIEN).Bind(2, code).Bind(3, value).Run();
}

std::vector<SimCustomField> OrderStore::CustomFields() const {
    SimStatement rows = db_.Prepare("SELECT code, name FROM custom_field ORDER BY position, code");
    std::vector<SimCustomField> fields;
    while (rows.Step()) {
        fields.push_back({rows.ColumnText(0), rows.ColumnText(1)});
    }
    return fields;
}

std::int64_t OrderStore::OrderCount() const {
    SimStatement count = db_.Prepare("SELECT COUNT(*) FROM purchase_order");
    return count.Step() ? count.ColumnInt(0) : 0;
}

// Returns a function that appends order lines to a block on each call and reports whether to call
// again. The caller must take the text even when the result is false, since the last lines can
// arrive with it, and must empty the block between calls: a block already at blockBytes gets
// nothing more. The database must stay open for as long as the function is used.
std::function<bool(std::string&)> OrderStore::OrderLines(
    int from, int to, const std::array<std::string, 3>& customCodes, std::size_t blockBytes) const {
    // Held by shared pointer because std::function needs a copyable target. Copies of the returned
    // function therefore share one cursor and one done flag, and each continues where the other
    // stopped.
    auto rows = std::make_shared<SimStatement>(db_.Prepare(OrderQuery(customCodes)));
    rows->Bind(1, std::int64_t{from}).Bind(2, std::int64_t{to});
    for (std::size_t i = 0; i < 3; ++i) {
        // The query has no parameter for an empty code, so there is nothing to bind for it.
        if (!customCodes[i].empty()) {
            rows->Bind(3 + static_cast<int>(i), customCodes[i]);
        }
    }
    auto done = std::make_shared<bool>(false);
    return [rows, done, blockBytes](std::string& block) {
        // The size is checked only between lines, so a line is never split and a block may pass
        // blockBytes by part of one line. Once done is set the statement is not stepped again, as
        // SQLite could restart the query from its first row.
        while (!*done && block.size() < blockBytes) {
            if (!rows->Step()) {
                *done = true;
                break;
            }
            AppendDate(block, static_cast<int>(rows->ColumnInt(0)));
            // Column 0 is the date, already written in its text form. The other 20 columns each
            // follow a caret, giving 21 pieces.
            for (int column = 1; column < 21; ++column) {
                block += '^';
                rows->AppendColumnText(block, column);
            }
            block += "\r\n";
        }
        return !*done;
    };
}

std::string OrderStore::ItemLines(const std::string& orderIEN) const {
    // Eighteen digits always fit a 64-bit integer, so stoll below cannot overflow. Anything else
    // gets the same answer as an order without items.
    if (orderIEN.empty() || orderIEN.size() > 18 ||
        orderIEN.find_first_not_of("0123456789") != std::string::npos) {
        return "No Data\r\n";
    }
    SimStatement rows = db_.Prepare(
        "SELECT line_number, item_number, quantity, unit_of_purchase, boc, contract, unit_cost,"
        " fsc, vendor_stock, conversion_factor, total_cost, nif, description FROM order_item"
        " WHERE order_ien = ?1 ORDER BY line_number LIMIT ?2");
    rows.Bind(1, static_cast<std::int64_t>(std::stoll(orderIEN)))
        .Bind(2, std::int64_t{kMaxItemLines + 1});
    std::string out;
    int lines = 0;
    while (rows.Step()) {
        // The extra row discards the lines built so far: the reply holds all the items or only the
        // message, never a shortened list.
        if (++lines > kMaxItemLines) {
            return "MORE THAN 80\r\n";
        }
        for (int column = 0; column < 13; ++column) {
            if (column > 0) {
                out += '^';
            }
            rows.AppendColumnText(out, column);
        }
        out += "\r\n";
    }
    return lines == 0 ? "No Data\r\n" : out;
}

}  // namespace kestrine::sim

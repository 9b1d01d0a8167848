/*
 * Generates purchase orders with line items and custom values, and stores them through OrderStore.
 * SeedDemoOrders empties the store, defines the custom fields and then creates two groups of
 * orders: one spread over 2016 to 2020 and a dense one at station 660 in early 2021.
 * PutOrderWithItems fills each order from the word tables. The choices all draw on one Sequence
 * started from options.Seed, so adding or removing a draw changes everything generated after it.
 */
#include "sim/demo_orders.h"

#include <cstdio>
#include <string>
#include <vector>

#include "sim/calendar.h"
#include "sim/order_store.h"

namespace kestrine::sim {
namespace {

// A small generator whose sequence is fixed by its seed on every platform (the standard
// library's distributions are not).
class Sequence {
  public:
    explicit Sequence(std::uint64_t seed) : state_(seed) {}
    // The SplitMix64 generator: the state advances by a fixed odd step and the result is a
    // scrambled copy of it. Unsigned overflow wraps by definition, and any seed works, 0 included.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // From low to high, both included.
    int Between(int low, int high) {
        // Needs low <= high. One draw per call: if Next gives 103, Between(1, 4) returns 1 + 103 %
        // 4 = 4.
        return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // Returns a reference into `items`. For a braced list, that array lives only until the end of
    // the full expression, so the caller must copy the value.
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Next() % N];
    }

  private:
    std::uint64_t state_;
};

const char* const kStations[] = {"500", "612", "660"};
// The entries containing "CARD" are the ones that give an order a card holder.
const char* const kMethods[] = {"PURCHASE CARD",          "DELIVERY ORDER", "REQUISITION",
                                "DETAILED PURCHASE CARD", "IMPREST FUNDS",  "GUARANTEED DELIVERY"};
// "CANCELLED" is compared literally in PutOrderWithItems, where it sets the liquidated amount to
// 0.00.
const char* const kStatuses[] = {"ORDERED (NO FISCAL ACTION REQUIRED)",
                                 "TRANSACTION COMPLETE",
                                 "PARTIAL ORDER RECEIVED",
                                 "COMPLETE ORDER RECEIVED",
                                 "PENDING FISCAL ACTION",
                                 "CANCELLED"};
const char* const kFCPs[] = {"101 MEDICAL SUPPLIES", "102 PHARMACY",    "110 ENGINEERING",
                             "121 DENTAL",           "130 PROSTHETICS", "144 LABORATORY"};
const char* const kCostCenters[] = {"821100", "822300", "823100", "824500", "831200", "842000"};
// "FAMILY,GIVEN": every name carries a comma, some an apostrophe or a letter beyond ASCII.
const char* const kPeople[] = {"SMITH,JANE",    "O'NEILL,PATRICK", "GARCÍA,MARÍA", "NGUYEN,THU",
                               "MÜLLER,JÜRGEN", "LEE,KIM",         "DUBOIS,RENÉE", "BROWN,SAM"};
const char* const kShipTo[] = {"WAREHOUSE", "BLDG 4 RM 112", "PHARMACY DOCK", "DENTAL CLINIC",
                               "LAB, 2ND FLOOR"};
// Vendor names with commas, quotes and letters that Windows-1252 holds.
const char* const kVendors[] = {
    "ACME MEDICAL SUPPLY",  "Müller Medizintechnik GmbH", "Société Générale d’Équipement",
    "Peña & Hijos, S.A.",   "O'Brien \"Best\" Surgical",  "Smörgås Lab AB",
    "Œuvre Médicale, Inc.", "Straße Pharma – Nord",       "NORTHWEST SCIENTIFIC, LLC",
    "Café Dental Co.",
};
const char* const kFOBs[] = {"ORIGIN", "DESTINATION"};
const char* const kUnits[] = {"EA", "BX", "CS", "PK", "DZ", "RL"};
const char* const kBOCs[] = {"2631 SUPPLIES & MATERIALS", "2633 DRUGS & MEDICINES",
                             "2634 MEDICAL SUPPLIES", "3120 EQUIPMENT"};
const char* const kFSCs[] = {"6515", "6505", "6530", "6640", "7510"};
const char* const kDescriptions[] = {
    "GLOVE, EXAM, NITRILE, LARGE", "BANDAGE 2\" X 4\", STERILE",  "SYRINGE 10ML LUER-LOCK",
    "GAUZE PAD 4X4 12-PLY",        "CATHETER, IV, 20G",           "Pipette tips – 200 µl",
    "TAPE, SURGICAL, 1\"",         "MASK, N95, \"REGULAR\" SIZE",
};
const char* const kRemarks[] = {"RUSH", "Call before delivery, dock 3",
                                "Deliver to \"Receiving\" only", "Attn: Zoë Brandt", ""};

// PutOrderWithItems stores its values under these same five codes, so a code must be changed in
// both places.
const SimCustomField kCustomFields[] = {
    {"REQ", "REQUESTOR"},       {"DLV", "DELIVERY DATE"}, {"FUND", "FUND"},
    {"CNT", "CONTRACT NUMBER"}, {"RMK", "REMARKS"},
};

// For amounts of zero or more: 1234 gives "12.34" and 5 gives "0.05".
std::string Money(int cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", cents / 100, cents % 100);
    return text;
}

// Day `n` (from 0) after 1 January of `year`, as YYYYMMDD.
int DayOfYear(int year, int n) {
    // Takes off whole years, then whole months. DayOfYear(2021, 100) subtracts 31, 28 and 31 days,
    // which leaves 10 in April and returns 20210411.
    while (n >= (IsLeapYear(year) ? 366 : 365)) {
        n -= IsLeapYear(year) ? 366 : 365;
        ++year;
    }
    int month = 1;
    while (n >= DaysInMonth(year, month)) {
        n -= DaysInMonth(year, month);
        ++month;
    }
    return year * 10000 + month * 100 + n + 1;
}

// Returns text so that leading zeros survive, as in "00417".
std::string Digits(Sequence& seq, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += static_cast<char>('0' + seq.Between(0, 9));
    }
    return out;
}

// Writes the items first and the order after them, because the order's total is the sum of its
// lines.
void PutOrderWithItems(OrderStore::Writer& writer, Sequence& seq, std::int64_t ien, int date,
                       const std::string& station, int lineCount) {
    SimOrder o;
    o.IEN = ien;
    o.OrderDate = date;
    o.Station = station;
    o.PONumber = station + "-" + static_cast<char>('A' + seq.Between(0, 25)) + Digits(seq, 5);
    o.Method = seq.Pick(kMethods);
    o.Status = seq.Pick(kStatuses);
    o.FCP = seq.Pick(kFCPs);
    o.CostCenter = seq.Pick(kCostCenters);
    o.Agent = seq.Pick(kPeople);
    o.ShipTo = seq.Pick(kShipTo);
    o.Vendor = seq.Pick(kVendors);
    o.FOB = seq.Pick(kFOBs);
    o.Approver = seq.Pick(kPeople);
    // Station, two-digit year, a number from 1 to 4, then three and four digits:
    // "660-21-3-045-1234" for an order of 2021.
    o.Primary2237 = station + "-" + std::to_string(date / 10000 % 100) + "-" +
                    std::to_string(seq.Between(1, 4)) + "-" + Digits(seq, 3) + "-" + Digits(seq, 4);
    o.CardHolder = o.Method.find("CARD") != std::string::npos ? seq.Pick(kPeople) : "";
    o.LineCount = lineCount;

    int total = 0;
    for (int line = 1; line <= lineCount; ++line) {
        SimOrderItem item;
        item.OrderIEN = ien;
        item.LineNumber = line;
        const int quantity = seq.Between(1, 48);
        const int unitCents = seq.Between(25, 40000);
        // Three of the six entries are 1, so half of the lines on average have no conversion.
        const int factor = seq.Pick({1, 1, 1, 6, 12, 100});
        item.ItemNumber = std::to_string(seq.Between(1000, 99999));
        item.Quantity = std::to_string(quantity);
        item.UnitOfPurchase = seq.Pick(kUnits);
        item.BOC = seq.Pick(kBOCs);
        // About one line in three has no contract. The digits are drawn only when there is one, so
        // the number of draws varies from line to line.
        item.Contract = seq.Between(0, 2) == 0 ? "" : "V797P-" + Digits(seq, 4) + "K";
        item.UnitCost = Money(unitCents);
        item.FSC = seq.Pick(kFSCs);
        item.VendorStock = "VS-" + Digits(seq, 6);
        item.ConversionFactor = std::to_string(factor);
        // At most 48 * 40000 = 1,920,000 cents, so the remainder never changes the amount. Even
        // 120 such lines add up to 230,400,000, which fits in an int.
        item.TotalCost = Money(quantity * unitCents % 100000000);
        item.NIF = seq.Between(0, 3) == 0 ? "" : "NIF-" + Digits(seq, 5);
        item.Description = seq.Pick(kDescriptions);
        total += quantity * unitCents % 100000000;
        writer.PutItem(item);
    }
    // An order without items still gets a total, from 1.00 to 5000.00.
    if (lineCount == 0) {
        total = seq.Between(100, 500000);
    }
    o.TotalCost = Money(total % 2000000000);
    // 50 to 100 percent of the total. Dividing first keeps the product within an int and drops the
    // odd cents: 12345 at 80 percent is 123 * 80 = 9840, or "98.40".
    o.LiqAmount = o.Status == "CANCELLED" ? "0.00" : Money(total / 100 * seq.Between(50, 100));
    writer.PutOrder(o);

    writer.PutCustomValue(ien, "REQ", seq.Pick(kPeople));
    // Month/day/year without leading zeros, with the month and year of the order. Stopping at 28
    // gives a valid day in every month.
    writer.PutCustomValue(ien, "DLV",
                          std::to_string(date / 100 % 100) + "/" +
                              std::to_string(seq.Between(1, 28)) + "/" +
                              std::to_string(date / 10000));
    writer.PutCustomValue(ien, "FUND", "0160A" + std::to_string(seq.Between(1, 4)));
    writer.PutCustomValue(ien, "CNT", seq.Between(0, 1) ? "V797P-" + Digits(seq, 4) : "");
    writer.PutCustomValue(ien, "RMK", seq.Pick(kRemarks));
}

// Line items of a spread order: some none (the item answer "No Data"), some more than the item
// answer carries ("MORE THAN 80"), most from 1 to 80.
int SpreadLineCount(Sequence& seq) {
    // Of 100 rolls, 6 give no lines, 8 give more than kMaxItemLines (up to 120), 16 give exactly
    // one and the other 70 give 1 to 40. kMaxItemLines must stay below 120 for the second range to
    // exist.
    const int roll = seq.Between(0, 99);
    if (roll < 6) {
        return 0;
    }
    if (roll < 14) {
        return seq.Between(kMaxItemLines + 1, 120);
    }
    if (roll < 30) {
        return 1;
    }
    return seq.Between(1, 40);
}

}  // namespace

// Replaces whatever orders the store held. A count of 0 skips its loop, and with it the division
// by that count.
void SeedDemoOrders(OrderStore& store, const DemoOrderOptions& options) {
    store.Clear();
    for (const SimCustomField& field : kCustomFields) {
        store.PutCustomField(field);
    }
    Sequence seq(options.Seed);
    OrderStore::Writer writer = store.NewWriter();
    // Incremented before use, so the first order is 1001.
    std::int64_t ien = 1000;
    // Spread orders in date order, so entry numbers grow with the date as on a real station.
    const long long spreadDays = 366 + 365 + 365 + 365 + 366;  // 2016 to 2020
    for (int i = 0; i < options.SpreadOrders; ++i) {
        // Spaces the orders evenly over the 1827 days; i is below the count, so the day never
        // passes 31 December 2020. With 100 orders, i = 50 gives day 913, which is 2 July 2018.
        // The product is computed in long long.
        const int day = static_cast<int>(i * spreadDays / options.SpreadOrders);
        PutOrderWithItems(writer, seq, ++ien, DayOfYear(2016, day), seq.Pick(kStations),
                          SpreadLineCount(seq));
    }
    // Packs these orders into days 0 to 100 of 2021, 1 January to 11 April. They follow the spread
    // orders, so entry numbers keep growing with the date.
    for (int i = 0; i < options.BusyOrders; ++i) {
        const int day = static_cast<int>(static_cast<long long>(i) * 101 / options.BusyOrders);
        PutOrderWithItems(writer, seq, ++ien, DayOfYear(2021, day), "660", seq.Between(1, 3));
    }
}

}  // namespace kestrine::sim

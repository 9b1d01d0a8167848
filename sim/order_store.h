#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrine::sim {

class SimDatabase;

// One purchase order as the data file holds it. Texts are UTF-8; none holds "^" or a line break.
struct SimOrder {
    std::int64_t IEN = 0;
    int OrderDate = 0;  // YYYYMMDD
    std::string Station;
    std::string PONumber;
    std::string Method;
    std::string TotalCost;
    std::string Status;
    std::string FCP;
    std::string CostCenter;
    std::string Agent;
    std::string ShipTo;
    std::string Vendor;
    std::string FOB;
    std::string Approver;
    std::string Primary2237;
    std::string CardHolder;
    std::string LiqAmount;
    int LineCount = 0;
};

// One line item of an order.
struct SimOrderItem {
    std::int64_t OrderIEN = 0;
    int LineNumber = 0;
    std::string ItemNumber, Quantity, UnitOfPurchase, BOC, Contract, UnitCost, FSC, VendorStock,
        ConversionFactor, TotalCost, NIF, Description;
};

// A field a client may ask for in the three custom pieces of an order line.
struct SimCustomField {
    std::string Code;
    std::string Name;
};

// The most item lines one item answer holds; an order with more answers "MORE THAN 80".
inline constexpr int kMaxItemLines = 80;

// Purchase orders, their line items and their custom field values in the data file. The tables
// and the index on the order date are created when missing. Every value from a request reaches
// SQL only as a bound parameter. Safe to use from every connection thread.
class OrderStore {
  public:
    explicit OrderStore(SimDatabase& db);
    OrderStore(const OrderStore&) = delete;
    OrderStore& operator=(const OrderStore&) = delete;

    // Writes many rows with statements prepared once; the caller wraps it in a transaction.
    class Writer {
      public:
        explicit Writer(SimDatabase& db);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        void PutOrder(const SimOrder& order);
        void PutItem(const SimOrderItem& item);
        void PutCustomValue(std::int64_t orderIEN, const std::string& code,
                            const std::string& value);

      private:
        struct Statements;
        std::unique_ptr<Statements> s_;
    };

    // Removes every order, item, custom field and custom value.
    void Clear();
    void PutCustomField(const SimCustomField& field);
    Writer NewWriter() { return Writer(db_); }

    std::vector<SimCustomField> CustomFields() const;
    std::int64_t OrderCount() const;

    // Streams the order lines dated from..to (YYYYMMDD, both included), in date and entry order.
    // Each call of the returned source appends whole lines ending in CR LF until about
    // `blockBytes` are added; it returns false once the last line is out. The three codes name
    // the fields put in pieces 19, 20 and 21 ("" or an unknown code: an empty piece).
    std::function<bool(std::string&)> OrderLines(int from, int to,
                                                 const std::array<std::string, 3>& customCodes,
                                                 std::size_t blockBytes = 64 * 1024) const;
    // The item lines of an order in line order, each ending in CR LF: "No Data" when it has
    // none or is not known, "MORE THAN 80" when it has more than kMaxItemLines.
    std::string ItemLines(const std::string& orderIEN) const;

  private:
    SimDatabase& db_;
};

// The YYYYMMDD number of an internal date text (seven digits: century digit, year in the
// century, month, day), or nothing when the text is not one or names no calendar day.
std::optional<int> InternalDateNumber(const std::string& text);

}  // namespace kestrine::sim

#pragma once
// A purchase order for the simulated server's order store, as the order tests seed it.
#include <cstdint>
#include <span>
#include <string>

#include "sim/order_store.h"

namespace kestrine::test {

inline sim::SimOrder SampleOrder(std::int64_t ien, int date, const std::string& vendor, int lines) {
    sim::SimOrder o;
    o.IEN = ien;
    o.OrderDate = date;
    o.Station = "500";
    o.PONumber = "500-C" + std::to_string(ien);
    o.Method = "PURCHASE CARD";
    o.TotalCost = "12.50";
    o.Vendor = vendor;
    o.LineCount = lines;
    return o;
}

// Sample orders with no line items, each with its date, vendor and total cost.
struct TCostedOrder {
    std::int64_t IEN;
    int Date;
    const char* Vendor;
    const char* Cost;
};
inline void PutCostedOrders(sim::OrderStore::Writer& w, std::span<const TCostedOrder> orders) {
    for (const TCostedOrder& o : orders) {
        sim::SimOrder order = SampleOrder(o.IEN, o.Date, o.Vendor, 0);
        order.TotalCost = o.Cost;
        w.PutOrder(order);
    }
}

}  // namespace kestrine::test

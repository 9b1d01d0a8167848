#pragma once
// A purchase order for the simulated server's order store, as the order tests seed it.
#include <cstdint>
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

}  // namespace kestrine::test

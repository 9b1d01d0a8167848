#pragma once

#include <cstdint>

namespace kestrine::sim {

class OrderStore;

// What the demo orders are made from. The same seed always gives the same orders.
struct DemoOrderOptions {
    std::uint64_t Seed = 442;
    // Orders spread over 2016 to 2020, with 0 to 120 line items each.
    int SpreadOrders = 2400;
    // Orders of one busy station inside the 100 days from 1 January to 11 April 2021
    // (a range the window accepts), with 1 to 3 line items each.
    int BusyOrders = 0;
};

// The first and last day (YYYYMMDD) of the busy station's orders.
inline constexpr int kBusyFirstDay = 20210101;
inline constexpr int kBusyLastDay = 20210411;

// Replaces every order, item and custom field with the demo set. The caller holds a transaction.
void SeedDemoOrders(OrderStore& store, const DemoOrderOptions& options);

}  // namespace kestrine::sim

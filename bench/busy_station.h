#pragma once
// The data file of the benchmarks that query orders: the demo users and one busy station whose
// orders all lie in the 100 days from 1 January 2021 (no other orders).
#include <string>

#include "sim/demo_data.h"
#include "sim/demo_orders.h"
#include "sim/order_store.h"
#include "sim/sim_database.h"
#include "sim/user_store.h"

namespace {

// Writes the file at path (made anew) and returns the path.
inline std::string MakeBusyStationFile(const std::string& path, int orders) {
    kestrine::sim::SimDatabase db(path);
    kestrine::sim::UserStore users(db);
    kestrine::sim::OrderStore store(db);
    db.Execute("BEGIN");
    kestrine::sim::SeedDemoData(users);
    kestrine::sim::DemoOrderOptions options;
    options.SpreadOrders = 0;
    options.BusyOrders = orders;
    kestrine::sim::SeedDemoOrders(store, options);
    db.Execute("COMMIT");
    return path;
}

}  // namespace

#pragma once
// The demo users and records in a simulated server, and a broker signed on to it as the demo
// user: the start of the tests that work on real records over TCP.
#include "broker/carrowin.h"
#include "signon/sign_on.h"
#include "sim/demo_data.h"
#include "sim/demo_records.h"
#include "sim/record_store.h"
#include "sim/sim_database.h"
#include "sim/sim_server.h"

namespace kestrine::test {

// The demo users, then the demo records in one transaction.
inline void SeedDemoUsersAndRecords(sim::SimServer& server) {
    sim::SeedDemoData(server.Users());
    sim::RecordStore store(server.Database());
    server.Database().Execute("BEGIN");
    sim::SeedDemoRecords(store);
    server.Database().Execute("COMMIT");
}

// Connects the broker to the server on the loopback port as the demo user.
inline void SignOnAsDemoUser(TCarrowin& broker, int port) {
    InstallSignOn();
    broker.SetServer("127.0.0.1");
    broker.SetListenerPort(port);
    broker.SetAccessVerifyCodes("DEMO1PAT;PATVERIFY1");
    broker.SetConnected(true);
}

}  // namespace kestrine::test

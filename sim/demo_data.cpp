/*
 * Fills a database with the demo system: users, divisions and contexts here, orders and records
 * through their own seeders. WriteDemoData is the entry point; it runs the seeders inside one
 * transaction and then has the certificates written. DemoUsers holds the sign-on codes, and
 * SeedDemoData joins them by position with a second table of personal details.
 */
#include "sim/demo_data.h"

#include "sim/demo_certificates.h"

#include "sim/demo_orders.h"
#include "sim/demo_records.h"
#include "sim/order_store.h"
#include "sim/record_store.h"
#include "sim/sim_database.h"
#include "sim/sim_options.h"
#include "sim/user_store.h"

namespace kestrine::sim {

// Built on the first call and shared from then on, so the returned reference stays valid until the
// program ends.
const std::vector<DemoUser>& DemoUsers() {
    static const std::vector<DemoUser> users = {
        {101, "PLAIN,PAT", "DEMO1PAT", "PATVERIFY1", "one division (500 NORTH CAMPUS)"},
        {102, "MULTI,MORGAN", "DEMO2MOR", "MORVERIFY2",
         "two divisions, 500 NORTH CAMPUS (default) and 612 SOUTH CLINIC"},
        {103, "EXPIRED,ELLIS", "DEMO3ELL", "ELLVERIFY3", "verify code expired: must change it"},
        {104, "NOGUI,NOEL", "DEMO4NOE", "NOEVERIFY4", "one division, no \"KWYHL GUI\" context"},
    };
    return users;
}

void SeedDemoData(UserStore& users) {
    SimSystem system;
    system.ServerName = "ORVANE-SIM";
    system.Volume = "DEMO";
    system.UCI = "KST";
    system.DomainName = "DEMO.ORVANE.EXAMPLE";
    system.Production = false;
    system.BrokerTimeout = 180;
    system.IntroLines = {
        "Welcome to the Orvane simulator (demo data).",
        "",
        "This system holds no real data. The demo users are listed in the README.",
    };
    system.VerifyCodeHelp =
        "A verify code has 8 to 20 characters with letters and digits, and differs from the "
        "current one.";
    users.SetSystem(system);

    users.PutDivision("500", "NORTH CAMPUS");
    users.PutDivision("612", "SOUTH CLINIC");

    // The part of a user that DemoUsers does not hold. Entry i of `details` belongs to entry i of
    // DemoUsers, so both lists must keep the same length and order: the loop below runs over
    // DemoUsers and indexes `details` unchecked.
    struct Details {
        const char* StandardName;
        const char* Title;
        const char* ServiceSection;
        // Station number, and whether it is the user's default division.
        std::vector<std::pair<std::string, bool>> Divisions;
        bool Expired;
        std::vector<std::string> Contexts;
    };
    const Details details[] = {
        {"Pat Plain", "Buyer", "Purchasing", {{"500", true}}, false, {kDemoContext}},
        {"Morgan Multi",
         "Supply Manager",
         "Logistics",
         {{"500", true}, {"612", false}},
         false,
         {kDemoContext}},
        {"Ellis Expired", "Clerk", "Purchasing", {{"500", true}}, true, {kDemoContext}},
        {"Noel Nogui", "Warehouse Clerk", "Logistics", {{"500", true}}, false, {}},
    };
    const std::vector<DemoUser>& demo = DemoUsers();
    for (std::size_t i = 0; i < demo.size(); ++i) {
        SimUser user;
        user.DUZ = demo[i].DUZ;
        user.Name = demo[i].Name;
        user.StandardName = details[i].StandardName;
        user.Title = details[i].Title;
        user.ServiceSection = details[i].ServiceSection;
        user.Language = "EN";
        user.DTime = "300";
        user.Mpix = "";
        user.VerifyCodeExpired = details[i].Expired;
        users.PutUser(user, demo[i].AccessCode, demo[i].VerifyCode);
        users.SetUserDivisions(user.DUZ, details[i].Divisions);
        // Also called for Noel, whose list is empty: this user exists to show a sign-on without
        // the context.
        users.SetUserContexts(user.DUZ, details[i].Contexts);
    }
}

// Any exception, also one from COMMIT, rolls back all three seeders' work and is passed on to the
// caller.
void WriteDemoData(SimDatabase& db, const SimOptions& options) {
    UserStore users(db);
    OrderStore orders(db);
    RecordStore records(db);
    // IMMEDIATE takes SQLite's write lock at once, so another writer is met here and not halfway
    // through the seeding.
    db.Execute("BEGIN IMMEDIATE");
    try {
        SeedDemoData(users);
        SeedDemoOrders(orders, options.DemoOrders);
        SeedDemoRecords(records);
        db.Execute("COMMIT");
    } catch (...) {
        db.Execute("ROLLBACK");
        throw;
    }
    // Certificates are plain files that no rollback covers. They come after COMMIT because their
    // writer opens the data file itself and reads the seeded names from it. Without a data file
    // there is no place beside it, so none are written.
    if (!options.DataFile.empty()) {
        WriteDemoCertificatesBeside(options.DataFile);
    }
}

}  // namespace kestrine::sim

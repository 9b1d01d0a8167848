#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine::sim {

class SimDatabase;
class UserStore;
struct SimOptions;

// A demo user with the codes to sign on with. These codes are demo data: they open only a data
// file made by `orvane-sim --init-demo`.
struct DemoUser {
    std::int64_t DUZ;
    const char* Name;
    const char* AccessCode;
    const char* VerifyCode;
    const char* What;  // one line for the user list
};

// Plain user with one division; user with two divisions and a default; user whose verify code
// has expired; user without the "KWYHL GUI" context.
const std::vector<DemoUser>& DemoUsers();

inline constexpr const char* kDemoContext = "KWYHL GUI";

// Creates the demo users, divisions, contexts and system row, or puts them back as they were
// first made (codes, expired flag and failure counts included). Other users are left alone.
void SeedDemoData(UserStore& users);

// Everything `orvane-sim --init-demo` writes, in one transaction, so a failure leaves the file as
// it was. Each kind of demo data has its own writer, called from here (sim/demo_data.cpp).
void WriteDemoData(SimDatabase& db, const SimOptions& options);

}  // namespace kestrine::sim

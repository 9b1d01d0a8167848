#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "sim/demo_orders.h"

namespace kestrine::sim {

// What a request record keeps. Off unless a test or an option turns it on; once on, the oldest
// records make way when either bound is reached.
struct SimRecording {
    bool Enabled = false;
    std::size_t MaxRequests = 10'000;
    std::size_t MaxBytes = 64u << 20;  // raw bytes and parameter texts together
};

// Invalid validations of one user's access code within the window lock that user's validations
// out for the lock's length, right codes included. Kept in the data file, so every server on it
// agrees and --init-demo clears it.
struct SimLockout {
    int MaxFailures = 5;  // 0: never locks
    int WindowMs = 10 * 60'000;
    int LockMs = 10 * 60'000;
    // Wall-clock milliseconds since the epoch; empty: the system clock (tests set their own).
    std::function<long long()> NowMs;
};

// How long a filing with the lock flag "K" holds the entries it filed for its connection (see
// sim/record_locks.h).
struct SimRecordLocks {
    int HoldMs = 5 * 60'000;
    // Steady-clock milliseconds; empty: the server's own clock (tests set their own).
    std::function<long long()> NowMs;
};

// How a simulator is set up. Each command-line option of orvane-sim fills one field here (see
// sim/program.cpp); a family of procedures reads what it needs when it registers.
struct SimOptions {
    std::string BindAddress = "127.0.0.1";
    int Port = 0;          // 0: any free port
    std::string DataFile;  // empty: a private in-memory database

    // The "ZZSIM ..." procedures, which change how the server behaves: for tests and demos only.
    bool AdminProcedures = false;
    SimRecording Recording;

    // A request begun but not finished within this is dropped with its connection; so is a
    // connection that sends nothing (or reads nothing of a reply) for the idle limit, and one
    // that has not completed its first request (a client's connect command, sent as soon as its
    // socket is open) this long after it was accepted, so silent sockets cannot hold every
    // place under the cap for long. 0: no limit.
    int RequestTimeoutMs = 60'000;
    int IdleTimeoutMs = 15 * 60'000;
    int FirstRequestTimeoutMs = 10'000;
    // A connection that has given no right codes this long after it was accepted is closed,
    // so idle connections that only sent the connect command cannot keep their places.
    int SignOnTimeoutMs = 60'000;
    // Connections served at once, and from one address; one more is closed at once, and the
    // first such refusal of an address is logged.
    std::size_t MaxConnections = 512;
    std::size_t MaxConnectionsPerAddress = 64;
    SimLockout Lockout;
    SimRecordLocks RecordLocks;
    // What reading one request may hold in memory (its bytes and what is parsed from them), and
    // what all requests being read at once may hold together: room for two of the largest,
    // while many half-sent requests cannot make the server grow past it.
    std::size_t RequestMemoryBytes = 256u << 20;
    std::size_t TotalRequestMemoryBytes = 512u << 20;

    // What --init-demo makes the orders from.
    DemoOrderOptions DemoOrders;

    // The token service's TLS port (0: any free port), on the certificates beside the data
    // file; -1: no token service.
    int TokenServicePort = -1;

    // Prints the procedure of each request on the log (never a parameter).
    bool Verbose = false;
    // Where log lines go (without the ending newline); empty: standard error.
    std::function<void(const std::string& line)> Log;
};

}  // namespace kestrine::sim

namespace kestrine::sim {

// Writes one line to the options' log.
void WriteLog(const SimOptions& options, const std::string& line);

}  // namespace kestrine::sim

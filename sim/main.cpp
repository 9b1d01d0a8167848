// orvane-sim [--bind ADDR] [--port N] [--data FILE] [--scenario FILE] [--verbose]
// orvane-sim --init-demo --data FILE [--orders N] [--seed N]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "sim/demo_data.h"
#include "sim/demo_orders.h"
#include "sim/order_store.h"
#include "sim/sim_database.h"
#include "sim/sim_server.h"
#include "sim/user_store.h"

namespace {

constexpr const char* kUsage =
    "usage: orvane-sim [--bind ADDR] [--port N] [--data FILE] [--scenario FILE] [--verbose]\n"
    "       orvane-sim --init-demo --data FILE [--orders N] [--seed N]\n"
    "           (creates or refreshes the demo users and purchase orders; --orders adds N\n"
    "           orders of a busy station dated 1 January to 11 April 2021)\n";

int BadFlag(const std::string& why) {
    std::fprintf(stderr, "orvane-sim: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// Writes the demo data in one transaction, so a failure leaves the file as it was.
int InitDemo(const std::string& data, const kestrine::sim::DemoOrderOptions& orders) {
    if (data.empty()) {
        return BadFlag("--init-demo needs --data FILE");
    }
    try {
        kestrine::sim::SimDatabase db(data);
        kestrine::sim::UserStore users(db);
        db.Execute("BEGIN IMMEDIATE");
        try {
            kestrine::sim::SeedDemoData(users);
            kestrine::sim::OrderStore store(db);
            kestrine::sim::SeedDemoOrders(store, orders);
            db.Execute("COMMIT");
        } catch (...) {
            db.Execute("ROLLBACK");
            throw;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-sim: demo data not written: %s\n", e.what());
        return 1;
    }
    std::printf("orvane-sim: demo data written to %s (%zu users, %d orders)\n", data.c_str(),
                kestrine::sim::DemoUsers().size(), orders.SpreadOrders + orders.BusyOrders);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    int port = 9200;
    std::string data;
    std::string scenario;
    bool verbose = false;
    bool initDemo = false;
    kestrine::sim::DemoOrderOptions orders;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (flag == "--verbose") {
            verbose = true;
            continue;
        }
        if (flag == "--init-demo") {
            initDemo = true;
            continue;
        }
        if (flag != "--bind" && flag != "--port" && flag != "--data" && flag != "--scenario" &&
            flag != "--orders" && flag != "--seed") {
            return BadFlag("unknown option '" + flag + "'");
        }
        if (i + 1 >= argc) {
            return BadFlag("option '" + flag + "' needs a value");
        }
        const std::string value = argv[++i];
        if (flag == "--bind") {
            bind = value;
        } else if (flag == "--data") {
            data = value;
        } else if (flag == "--scenario") {
            scenario = value;
        } else if (flag == "--orders" || flag == "--seed") {
            const long long limit = flag == "--orders" ? 10'000'000 : 999'999'999'999LL;
            if (value.empty() || value.size() > 12 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoll(value) > limit) {
                return BadFlag(flag + " '" + value + "' is not a number from 0 to " +
                               std::to_string(limit));
            }
            if (flag == "--orders") {
                orders.BusyOrders = static_cast<int>(std::stoll(value));
            } else {
                orders.Seed = static_cast<std::uint64_t>(std::stoll(value));
            }
        } else {
            if (value.empty() || value.size() > 5 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(value) > 65535) {
                return BadFlag("port '" + value + "' is not a number from 0 to 65535");
            }
            port = std::stoi(value);
        }
    }

    if (initDemo) {
        return InitDemo(data, orders);
    }

    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        kestrine::sim::SimServer server(bind, port, data);
        server.SetVerbose(verbose);
        if (!scenario.empty()) {
            server.LoadScenario(scenario);
        }
        const int bound = server.Start();
        const bool v6 = bind.find(':') != std::string::npos;
        std::printf("orvane-sim listening on %s%s%s:%d\n", v6 ? "[" : "", bind.c_str(),
                    v6 ? "]" : "", bound);
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

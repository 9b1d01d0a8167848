// orvane-sim [--bind ADDR] [--port N] [--data FILE] [--scenario FILE] [--verbose]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "sim/sim_server.h"

namespace {

constexpr const char* kUsage =
    "usage: orvane-sim [--bind ADDR] [--port N] [--data FILE] [--scenario FILE] [--verbose]\n";

int BadFlag(const std::string& why) {
    std::fprintf(stderr, "orvane-sim: %s\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    int port = 9200;
    std::string data;
    std::string scenario;
    bool verbose = false;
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
        if (flag != "--bind" && flag != "--port" && flag != "--data" && flag != "--scenario") {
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
        } else {
            if (value.empty() || value.size() > 5 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(value) > 65535) {
                return BadFlag("port '" + value + "' is not a number from 0 to 65535");
            }
            port = std::stoi(value);
        }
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

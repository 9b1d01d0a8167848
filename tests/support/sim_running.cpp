/*
 * Ties the server's running time to an object's lifetime: construction builds the options, starts
 * the server and keeps the port that Start returns, and destruction stops it.
 */
#include "tests/support/sim_running.h"

namespace kestrine::test {

sim::SimOptions TestSimOptions(std::string dataFile, std::string bindAddress) {
    sim::SimOptions options;
    options.BindAddress = std::move(bindAddress);
    options.DataFile = std::move(dataFile);
    options.AdminProcedures = true;
    options.Recording.Enabled = true;
    return options;
}

// Delegates, so the server is started in one place only.
RunningSim::RunningSim(std::string dataFile) : RunningSim(TestSimOptions(std::move(dataFile))) {}

RunningSim::RunningSim(sim::SimOptions options) : server_(std::move(options)) {
    port_ = server_.Start();
}

RunningSim::~RunningSim() {
    server_.Stop();
}

}  // namespace kestrine::test

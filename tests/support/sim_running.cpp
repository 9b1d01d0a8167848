#include "tests/support/sim_running.h"

namespace kestrine::test {

RunningSim::RunningSim(std::string dataFile) : server_("127.0.0.1", 0, std::move(dataFile)) {
    port_ = server_.Start();
}

RunningSim::~RunningSim() {
    server_.Stop();
}

}  // namespace kestrine::test

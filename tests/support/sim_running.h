#pragma once

#include <string>

#include "sim/sim_server.h"

namespace kestrine::test {

// A server for tests: loopback, any free port, the admin procedures and request recording on.
sim::SimOptions TestSimOptions(std::string dataFile = "", std::string bindAddress = "127.0.0.1");

// A simulated server on a free loopback port for the length of a test.
class RunningSim {
  public:
    explicit RunningSim(std::string dataFile = "");
    explicit RunningSim(sim::SimOptions options);
    ~RunningSim();
    RunningSim(const RunningSim&) = delete;
    RunningSim& operator=(const RunningSim&) = delete;

    int Port() const { return port_; }
    sim::SimServer& Server() { return server_; }
    sim::SimServer* operator->() { return &server_; }

  private:
    sim::SimServer server_;
    int port_ = 0;
};

}  // namespace kestrine::test

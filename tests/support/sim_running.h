#pragma once

#include <string>

#include "sim/sim_server.h"

namespace kestrine::test {

// A simulated server on a free loopback port for the length of a test.
class RunningSim {
  public:
    explicit RunningSim(std::string dataFile = "");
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

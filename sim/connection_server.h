#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "sim/faults.h"
#include "sim/memory_budget.h"
#include "sim/procedure_table.h"
#include "sim/request_log.h"
#include "sim/sim_connection.h"
#include "sim/sim_options.h"
#include "sim/sim_request.h"

namespace kestrine::sim {

// Serves one connection at a time per call of Serve: reads its requests, applies the faults
// asked for, records, dispatches and writes the replies. Shared by every connection thread; it
// holds no state of a connection itself.
class ConnectionServer {
  public:
    ConnectionServer(const SimOptions& options, FaultTable& faults, RequestLog& log,
                     const ProcedureTable& procedures)
        : options_(options),
          faults_(faults),
          log_(log),
          procedures_(procedures),
          requestMemory_(options.TotalRequestMemoryBytes) {}

    // Becomes readable once the server stops: ends every wait.
    void SetStopFd(int fd) { stopFd_ = fd; }
    void SetVerbose(bool verbose) { verbose_ = verbose; }

    // Serves the connection until it ends; closes nothing (the caller owns fd).
    void Serve(int fd, int id, const std::string& peer);
    // The memory all requests being read hold together.
    const MemoryBudget& RequestMemory() const { return requestMemory_; }

  private:
    // False once the connection is to end.
    bool Handle(int fd, SimConnection& state, SimRequest& request);
    bool SendAll(int fd, std::string_view bytes);
    bool SendReply(int fd, SimReply& reply, bool cutMidway);
    void CloseGracefully(int fd);
    // Waits; true when the server stops meanwhile.
    bool WaitStop(int milliseconds);

    const SimOptions& options_;
    FaultTable& faults_;
    RequestLog& log_;
    const ProcedureTable& procedures_;
    MemoryBudget requestMemory_;
    int stopFd_ = -1;
    std::atomic<bool> verbose_{false};
};

}  // namespace kestrine::sim

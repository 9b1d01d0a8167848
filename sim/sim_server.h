#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/connection_server.h"
#include "sim/faults.h"
#include "sim/listener.h"
#include "sim/procedure_table.h"
#include "sim/request_log.h"
#include "sim/sim_connection.h"
#include "sim/sim_database.h"
#include "sim/sim_options.h"
#include "sim/sim_request.h"
#include "sim/token_ledger.h"
#include "sim/user_store.h"

namespace kestrine::sim {

// The simulated Orvane server: listens on TCP, serves every connection on its own thread with
// its own state, and answers through a table of procedures. The parts: SimListener (listening),
// ConnectionServer (serving a connection), FaultTable (faults and scenarios), RequestLog
// (recording), ProcedureTable (dispatch); the families of procedures are registered in
// sim/procedure_families.cpp.
class SimServer {
  public:
    using Procedure = SimProcedure;

    explicit SimServer(SimOptions options);
    // Port 0 takes any free port. An empty data file opens an in-memory database.
    explicit SimServer(std::string bindAddress = "127.0.0.1", int port = 0,
                       std::string dataFile = "");
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Opens the data file, listens and serves on its own threads; returns the bound port.
    // Throws std::runtime_error with a clear text on failure.
    int Start();
    // Ends every connection and joins every thread; safe to call twice.
    void Stop();
    int Port() const { return listener_.Port(); }
    const std::string& BindAddress() const { return options_.BindAddress; }
    const SimOptions& Options() const { return options_; }

    void SetFault(const std::string& procedure, SimFault fault) {
        faults_.Set(procedure, std::move(fault));
    }
    void ClearFaults() { faults_.Clear(); }
    // Applies a scenario file (see ReadScenario). Throws std::runtime_error naming the file and
    // line on a line it cannot read.
    void LoadScenario(const std::string& path);

    // True closes the listener, so connecting is refused; false listens again on the same port.
    // Throws std::runtime_error when the port cannot be taken again.
    void SetRefuseConnections(bool refuse) { listener_.SetRefuse(refuse); }
    // Refuses connections for a while (0: until the server stops), for faults asked for over a
    // connection; returns once the listener is closed.
    void RefuseConnectionsFor(int milliseconds) { listener_.RefuseFor(milliseconds); }

    // The requests recorded (see SimRecording: nothing unless recording is on), in order,
    // malformed ones included.
    std::vector<SimRequest> Requests() const { return log_.All(); }
    // The recorded requests of one procedure or command, in order.
    std::vector<SimRequest> Requests(const std::string& procedure) const {
        return log_.Of(procedure);
    }
    void ClearRequests() { log_.Clear(); }
    RequestLog& Recording() { return log_; }

    // Adds or replaces a procedure. A handler may throw: the client then gets an M error.
    // Without an access, any connection may call it (so a test's own procedure always answers).
    void RegisterProcedure(const std::string& name, Procedure handler);
    void RegisterProcedure(const std::string& name, Procedure handler, SimAccess access);

    // The data file; valid once Start has opened it.
    SimDatabase& Database();
    // The users, divisions and system row in the data file; valid once Start has opened it.
    UserStore& Users();
    // The tokens and handles this server gave out.
    SimTokenLedger& Tokens() { return tokens_; }

    // Prints the name of each request's procedure on the log (nothing else, never a parameter).
    void SetVerbose(bool verbose) { server_.SetVerbose(verbose); }
    int ActiveConnections() const;
    // What the requests being read on all connections hold now (see
    // SimOptions::TotalRequestMemoryBytes).
    std::size_t RequestMemoryInUse() const { return server_.RequestMemory().InUse(); }

  private:
    struct Connection {
        int Fd = -1;
        std::string Peer;
        std::thread Thread;
        std::atomic<bool> Done{false};
    };

    void Accepted(int fd, const std::string& peer);
    void ReapFinished();  // with mutex_ held
    // With mutex_ held.
    void LogRefusalOnce(const std::string& peer, const std::string& reason);

    SimOptions options_;
    FaultTable faults_;
    RequestLog log_;
    ProcedureTable procedures_;
    ConnectionServer server_;
    SimListener listener_;
    bool running_ = false;
    int stopPipe_[2] = {-1, -1};  // readable once stopping: wakes every wait

    mutable std::mutex mutex_;  // guards the connections
    std::vector<std::unique_ptr<Connection>> connections_;
    int nextConnectionId_ = 1;
    std::set<std::pair<std::string, std::string>> refusalsLogged_;  // address, kind

    std::unique_ptr<SimDatabase> database_;
    std::unique_ptr<UserStore> users_;
    SimTokenLedger tokens_;
};

}  // namespace kestrine::sim

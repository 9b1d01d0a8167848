#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "sim/sim_connection.h"
#include "sim/sim_request.h"

namespace kestrine::sim {

// Who may call a procedure. A connection that has not signed on gets a security-segment failure
// from a SignedOn procedure.
enum class SimAccess { Open, SignedOn };

using SimProcedure = std::function<SimReply(SimConnection&, const SimRequest&)>;

// The procedures a server answers, and the answer to each request: the connect and disconnect
// commands, then the registered procedure with its access checked.
class ProcedureTable {
  public:
    void Register(const std::string& name, SimProcedure handler, SimAccess access);
    // The reply to a request; close is set when the connection ends after it. A handler that
    // throws gives an M error with its text.
    SimReply Dispatch(SimConnection& state, const SimRequest& request, bool& close) const;

  private:
    struct Registered {
        SimProcedure Handler;
        SimAccess Access = SimAccess::Open;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Registered> procedures_;
};

}  // namespace kestrine::sim

#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_database.h"
#include "sim/sim_request.h"
#include "sim/user_store.h"

namespace kestrine::sim {

// A fault a test asks for, per procedure ("TCPConnect" for the connect command, "#BYE#" for the
// disconnect command). Count is how many requests it applies to; -1 applies forever.
//   U411             application segment "U411", no data (the client sends the request again)
//   MError           data chr(24) + Text
//   SecuritySegment  security segment Text, no data
//   CloseMidReply    part of the procedure's reply, then the connection is closed
//   NeverAnswer      no reply at all; the connection stays open
//   Delay            the procedure's reply after DelayMs
//   ConnectAnswer    data Text in place of the reply ("(connection lost)" for the connect command)
struct SimFault {
    enum class Kind {
        None,
        U411,
        MError,
        SecuritySegment,
        CloseMidReply,
        NeverAnswer,
        Delay,
        ConnectAnswer
    };
    Kind What = Kind::None;
    int Count = 1;
    std::string Text;
    int DelayMs = 0;
};

// Who signed on over a connection and what they chose. Only the server's sign-on procedures
// (or a test's own procedure) write it; no request can set it directly.
struct SimSignOnState {
    std::int64_t DUZ = 0;         // signed on; 0: not
    std::int64_t PendingDUZ = 0;  // right codes, but the verify code must be changed first
    std::string Division;
    std::string Context;
    int FailedValidations = 0;
    bool SignedOn() const { return DUZ != 0; }
};

// The state of one connection, seen only by that connection's thread.
class SimConnection {
  public:
    SimConnection(int id, std::string peer) : id_(id), peer_(std::move(peer)) {}

    int Id() const { return id_; }
    const std::string& Peer() const { return peer_; }
    // A named value of this connection ("" when not set).
    std::string Value(const std::string& key) const;
    void SetValue(const std::string& key, std::string value) { values_[key] = std::move(value); }
    const std::map<std::string, std::string>& Values() const { return values_; }
    SimSignOnState& SignOn() { return signOn_; }
    const SimSignOnState& SignOn() const { return signOn_; }

  private:
    int id_;
    std::string peer_;
    std::map<std::string, std::string> values_;
    SimSignOnState signOn_;
};

// Who may call a procedure. A connection that has not signed on gets a security-segment failure
// from a SignedOn procedure.
enum class SimAccess { Open, SignedOn };

// One line of a scenario file, or the parameters of the "ZZSIM FAULT" procedure:
// procedure^kind^count^delay-ms^text (count, delay and text may be left off; the text is the
// rest of the line and may hold "^"). Kinds: U411, MERROR, SECURITY, CLOSE, NEVER, DELAY,
// ANSWER, NONE; and REFUSE (procedure ignored), which refuses connections for delay-ms (0: until
// the server stops).
struct SimFaultLine {
    std::string Procedure;
    bool Refuse = false;
    SimFault Fault;
};
// Throws std::invalid_argument with a clear text for a line it cannot read.
SimFaultLine ParseFaultLine(const std::string& line);
SimFault::Kind ParseFaultKind(const std::string& name);  // throws std::invalid_argument

// The simulated Orvane server: listens on TCP, serves every connection on its own thread with
// its own state, and answers through a table of procedures.
class SimServer {
  public:
    using Procedure = std::function<SimReply(SimConnection&, const SimRequest&)>;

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
    int Port() const { return port_.load(); }
    const std::string& BindAddress() const { return bindAddress_; }

    void SetFault(const std::string& procedure, SimFault fault);
    void ClearFaults();
    // Loads one fault per line (blank lines and lines starting with "#" are skipped). Throws
    // std::runtime_error naming the file and line on a line it cannot read.
    void LoadScenario(const std::string& path);

    // True closes the listener, so connecting is refused; false listens again on the same port.
    // Throws std::runtime_error when the port cannot be taken again.
    void SetRefuseConnections(bool refuse);
    // Refuses connections for a while (0: until the server stops), for faults asked for over a
    // connection; returns once the listener is closed.
    void RefuseConnectionsFor(int milliseconds);

    // Every request received, in order, malformed ones included.
    std::vector<SimRequest> Requests() const;
    // The requests of one procedure or command, in order.
    std::vector<SimRequest> Requests(const std::string& procedure) const;
    void ClearRequests();

    // Adds or replaces a procedure. A handler may throw: the client then gets an M error.
    // Without an access, any connection may call it (so a test's own procedure always answers).
    void RegisterProcedure(const std::string& name, Procedure handler);
    void RegisterProcedure(const std::string& name, Procedure handler, SimAccess access);

    // The data file; valid once Start has opened it.
    SimDatabase& Database();
    // The users, divisions and system row in the data file; valid once Start has opened it.
    UserStore& Users();

    // Prints the name of each request's procedure on standard error (nothing else, never a
    // parameter).
    void SetVerbose(bool verbose) { verbose_ = verbose; }
    int ActiveConnections() const;

  private:
    struct Connection;

    void AcceptLoop();
    void Serve(Connection& connection);
    bool Handle(Connection& connection, SimConnection& state, SimRequest& request);
    SimReply Dispatch(SimConnection& state, const SimRequest& request, bool& close);
    bool TakeFault(const std::string& procedure, SimFault& fault);
    void Record(SimRequest request);
    bool SendAll(int fd, std::string_view bytes);
    bool SendReply(int fd, SimReply& reply, bool cutMidway);
    void CloseGracefully(int fd);
    bool WaitStop(int milliseconds);
    void OpenListener(int port);
    void UpdateListener();
    void RequestListenerChange(std::unique_lock<std::mutex>& lock);
    void AcceptPending();
    void ReapFinished();

    std::string bindAddress_;
    int requestedPort_;
    std::string dataFile_;
    std::atomic<int> port_{0};
    std::atomic<bool> verbose_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};

    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};  // readable once stopping: wakes every poll
    int wakePipe_[2] = {-1, -1};  // wakes the accept thread to apply a refuse change
    std::thread acceptThread_;

    mutable std::mutex mutex_;  // guards everything below
    std::map<std::string, SimFault> faults_;
    std::vector<SimRequest> requests_;
    struct Registered {
        Procedure Handler;
        SimAccess Access = SimAccess::Open;
    };
    std::map<std::string, Registered> procedures_;
    std::vector<std::unique_ptr<Connection>> connections_;
    int nextConnectionId_ = 1;
    bool refuse_ = false;          // refuse until told otherwise
    long long refuseUntilMs_ = 0;  // a timed refusal ends then (steady clock); 0: none
    int listenerRequests_ = 0;     // listener changes asked for ...
    int listenerApplied_ = 0;      // ... and put in place by the accept thread
    std::string listenerError_;
    std::condition_variable listenerChanged_;

    std::unique_ptr<SimDatabase> database_;
    std::unique_ptr<UserStore> users_;
};

}  // namespace kestrine::sim

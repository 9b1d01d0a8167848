/*
 * Runs the simulated server from start to stop: it opens the data file, listens, gives each
 * accepted connection a thread of its own and joins them at the end. Start makes a stop pipe whose
 * read end goes to both the listener and the connection server; Stop writes to it and waits for
 * the threads. In between, the listener calls Accepted, which applies the connection limits and
 * starts a thread in the connection server. mutex_ covers the connection list, the id counter and
 * the logged refusals.
 */
#include "sim/sim_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "sim/procedure_families.h"

namespace kestrine::sim {
namespace {

// Addresses remembered as refused and logged; past this the record starts over.
constexpr std::size_t kMaxRefusalsLogged = 4096;

SimOptions Plain(std::string bindAddress, int port, std::string dataFile) {
    SimOptions options;
    options.BindAddress = std::move(bindAddress);
    options.Port = port;
    options.DataFile = std::move(dataFile);
    return options;
}

}  // namespace

// Members are built in the order the class declares them, so options_, faults_, log_ and
// procedures_ exist before server_ takes them. No data file is open yet: Database and Users throw
// until Start, so a family may use them only inside its handlers.
SimServer::SimServer(SimOptions options)
    : options_(std::move(options)),
      log_(options_.Recording),
      server_(options_, faults_, log_, procedures_),
      listener_(options_.BindAddress) {
    server_.SetVerbose(options_.Verbose);
    RegisterProcedureFamilies(*this, options_);
}

SimServer::SimServer(std::string bindAddress, int port, std::string dataFile)
    : SimServer(Plain(std::move(bindAddress), port, std::move(dataFile))) {}

SimServer::~SimServer() {
    Stop();
}

int SimServer::Start() {
    if (running_) {
        return Port();
    }
    if (options_.Port < 0 || options_.Port > 65535) {
        throw std::runtime_error("orvane-sim: port " + std::to_string(options_.Port) +
                                 " is out of range");
    }
    // Stop keeps these two, so a second Start reuses the open database and in-memory data survives
    // a restart.
    if (!database_) {
        database_ = std::make_unique<SimDatabase>(options_.DataFile);
        users_ = std::make_unique<UserStore>(*database_);
        users_->SetLockout(options_.Lockout);
    }
    if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("orvane-sim cannot create a pipe: ") +
                                 std::strerror(errno));
    }
    // Set before listening, since a connection can be served as soon as the listener runs.
    server_.SetStopFd(stopPipe_[0]);
    try {
        listener_.Start(options_.Port, stopPipe_[0],
                        {[this](int fd, std::string peer) { Accepted(fd, peer); },
                         [this] {
                             std::lock_guard lock(mutex_);
                             ReapFinished();
                         }});
    } catch (...) {
        // running_ is still false, so Stop would return at once and never close the pipe.
        close(stopPipe_[0]);
        close(stopPipe_[1]);
        stopPipe_[0] = stopPipe_[1] = -1;
        throw;
    }
    running_ = true;
    return Port();
}

void SimServer::Stop() {
    if (!running_) {
        return;
    }
    if (write(stopPipe_[1], "x", 1) < 0) {
        // The pipe is non-blocking and empty here; a failure leaves nothing to wake.
    }
    // The listener goes first: a connection accepted after the swap below would land in a list
    // whose threads this call does not join.
    listener_.Stop();
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    // Joined without mutex_, so ActiveConnections is not held up by a thread that is slow to end.
    for (auto& connection : connections) {
        connection->Thread.join();
    }
    close(stopPipe_[0]);
    close(stopPipe_[1]);
    stopPipe_[0] = stopPipe_[1] = -1;
    running_ = false;
}

void SimServer::Accepted(int fd, const std::string& peer) {
    std::lock_guard lock(mutex_);
    // Finished connections are dropped first so that they do not count against either limit.
    ReapFinished();
    std::size_t fromPeer = 0;
    for (const auto& connection : connections_) {
        fromPeer += connection->Peer == peer ? 1 : 0;
    }
    std::string refusal;
    if (connections_.size() >= options_.MaxConnections) {
        refusal = std::to_string(connections_.size()) +
                  " connections are open, the most allowed (--max-connections)";
    } else if (options_.MaxConnectionsPerAddress > 0 &&
               fromPeer >= options_.MaxConnectionsPerAddress) {
        refusal = std::to_string(fromPeer) +
                  " connections from this address are open, the most allowed"
                  " (--max-connections-per-address)";
    }
    if (!refusal.empty()) {
        LogRefusalOnce(peer, refusal);
        close(fd);
        return;
    }
    // Served again: its next refusal is news.
    for (auto it = refusalsLogged_.begin(); it != refusalsLogged_.end();) {
        it = it->first == peer ? refusalsLogged_.erase(it) : std::next(it);
    }
    auto connection = std::make_unique<Connection>();
    connection->Fd = fd;
    connection->Peer = peer;
    Connection& ref = *connection;
    const int id = nextConnectionId_++;
    connections_.push_back(std::move(connection));
    // The thread may hold ref because the list stores pointers: growing it moves those, not the
    // Connection. mutex_ is held until the thread handle is assigned, so ReapFinished cannot meet
    // a connection that is Done but has no thread to join yet.
    ref.Thread = std::thread([this, &ref, id, peer] {
        server_.Serve(ref.Fd, id, peer);
        close(ref.Fd);
        ref.Fd = -1;
        ref.Done = true;
    });
}

// A flood from one address is one line, not one per connection: each address and kind of
// refusal is logged once until that address is served again.
void SimServer::LogRefusalOnce(const std::string& peer, const std::string& reason) {
    // The kind is the option in brackets, without the changing count: "64 connections are open,
    // the most allowed (--max-connections)" gives "(--max-connections)".
    const std::string kind = reason.substr(reason.rfind('('));
    if (refusalsLogged_.size() >= kMaxRefusalsLogged) {
        refusalsLogged_.clear();
    }
    if (refusalsLogged_.emplace(peer, kind).second) {
        WriteLog(options_, "orvane-sim: connection from " + peer + " refused: " + reason +
                               "; further refusals of this address are not logged");
    }
}

// A finished thread takes no lock any more, so joining it here is safe.
void SimServer::ReapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->Done) {
            (*it)->Thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

int SimServer::ActiveConnections() const {
    std::lock_guard lock(mutex_);
    int count = 0;
    // Finished connections can stay listed until the next reaping, so the list's size could be too
    // high.
    for (const auto& connection : connections_) {
        count += connection->Done ? 0 : 1;
    }
    return count;
}

void SimServer::LoadScenario(const std::string& path) {
    ReadScenario(path, [this](const SimFaultLine& line) {
        // On a refusal line DelayMs is how long to refuse: 5000 means five seconds, 0 until the
        // server stops.
        if (line.Refuse) {
            RefuseConnectionsFor(line.Fault.DelayMs);
        } else {
            SetFault(line.Procedure, line.Fault);
        }
    });
}

void SimServer::RegisterProcedure(const std::string& name, Procedure handler) {
    RegisterProcedure(name, std::move(handler), SimAccess::Open);
}

void SimServer::RegisterProcedure(const std::string& name, Procedure handler, SimAccess access) {
    procedures_.Register(name, std::move(handler), access);
}

SimDatabase& SimServer::Database() {
    if (!database_) {
        throw std::runtime_error("orvane-sim: the data file is opened by Start");
    }
    return *database_;
}

UserStore& SimServer::Users() {
    if (!users_) {
        throw std::runtime_error("orvane-sim: the data file is opened by Start");
    }
    return *users_;
}

}  // namespace kestrine::sim

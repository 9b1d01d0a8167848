#include "sim/sim_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "sim/builtin_procedures.h"
#include "sim/order_procedures.h"
#include "sim/reply_writer.h"
#include "sim/request_reader.h"
#include "sim/signon_procedures.h"

namespace kestrine::sim {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kSendBlock = 1024 * 1024;
constexpr std::size_t kMaxConnections = 512;
constexpr std::size_t kMaxRecordedMalformed = 64 * 1024;  // bytes kept of a malformed request
constexpr int kDrainMs = 500;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MakePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("orvane-sim cannot create a pipe: ") +
                                 std::strerror(errno));
    }
}

void ClosePipe(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) {
            close(fds[i]);
            fds[i] = -1;
        }
    }
}

void Drain(int fd) {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

std::string AddressText(const sockaddr* addr, socklen_t size) {
    char host[NI_MAXHOST] = "";
    if (getnameinfo(addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "";
    }
    return host;
}

std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

int ParseNumber(const std::string& text, const char* what, bool allowForever) {
    if (text.empty()) {
        throw std::invalid_argument(std::string(what) + " is empty");
    }
    if (allowForever && text == "-1") {
        return -1;
    }
    if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument(std::string(what) + " '" + text + "' is not a number");
    }
    return std::stoi(text);
}

}  // namespace

struct SimServer::Connection {
    int Fd = -1;
    int Id = 0;
    std::string Peer;
    std::thread Thread;
    std::atomic<bool> Done{false};
};

std::string SimConnection::Value(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

SimFault::Kind ParseFaultKind(const std::string& name) {
    static const std::map<std::string, SimFault::Kind> kKinds = {
        {"NONE", SimFault::Kind::None},           {"U411", SimFault::Kind::U411},
        {"MERROR", SimFault::Kind::MError},       {"SECURITY", SimFault::Kind::SecuritySegment},
        {"CLOSE", SimFault::Kind::CloseMidReply}, {"NEVER", SimFault::Kind::NeverAnswer},
        {"DELAY", SimFault::Kind::Delay},         {"ANSWER", SimFault::Kind::ConnectAnswer},
    };
    const auto it = kKinds.find(Upper(name));
    if (it == kKinds.end()) {
        throw std::invalid_argument("unknown fault kind '" + name + "'");
    }
    return it->second;
}

SimFaultLine ParseFaultLine(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (parts.size() < 4) {
        const std::size_t caret = line.find('^', from);
        if (caret == std::string::npos) {
            break;
        }
        parts.push_back(line.substr(from, caret - from));
        from = caret + 1;
    }
    parts.push_back(line.substr(from));
    parts.resize(5);

    SimFaultLine result;
    result.Procedure = parts[0];
    if (Upper(parts[1]) == "REFUSE") {
        result.Refuse = true;
    } else {
        if (result.Procedure.empty()) {
            throw std::invalid_argument("no procedure named");
        }
        result.Fault.What = ParseFaultKind(parts[1]);
    }
    result.Fault.Count = parts[2].empty() ? 1 : ParseNumber(parts[2], "count", true);
    result.Fault.DelayMs = parts[3].empty() ? 0 : ParseNumber(parts[3], "delay", false);
    result.Fault.Text = parts[4];
    return result;
}

SimServer::SimServer(std::string bindAddress, int port, std::string dataFile)
    : bindAddress_(std::move(bindAddress)), requestedPort_(port), dataFile_(std::move(dataFile)) {
    RegisterBuiltinProcedures(*this);
    RegisterSignOnProcedures(*this);
    RegisterOrderProcedures(*this);
}

SimServer::~SimServer() {
    Stop();
}

int SimServer::Start() {
    if (running_) {
        return port_;
    }
    if (requestedPort_ < 0 || requestedPort_ > 65535) {
        throw std::runtime_error("orvane-sim: port " + std::to_string(requestedPort_) +
                                 " is out of range");
    }
    if (!database_) {
        database_ = std::make_unique<SimDatabase>(dataFile_);
        users_ = std::make_unique<UserStore>(*database_);
    }
    try {
        MakePipe(stopPipe_);
        MakePipe(wakePipe_);
        OpenListener(requestedPort_);
    } catch (...) {
        ClosePipe(stopPipe_);
        ClosePipe(wakePipe_);
        throw;
    }
    {
        std::lock_guard lock(mutex_);
        if (refuse_ || refuseUntilMs_ > NowMs()) {
            close(listenFd_);
            listenFd_ = -1;
        }
    }
    stopping_ = false;
    running_ = true;
    acceptThread_ = std::thread(&SimServer::AcceptLoop, this);
    return port_;
}

void SimServer::Stop() {
    if (!running_) {
        return;
    }
    stopping_ = true;
    if (write(stopPipe_[1], "x", 1) < 0) {
        // The pipe is non-blocking and empty here; a failure leaves nothing to wake.
    }
    {
        std::lock_guard lock(mutex_);
        listenerChanged_.notify_all();
    }
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) {
        connection->Thread.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
    ClosePipe(stopPipe_);
    ClosePipe(wakePipe_);
    running_ = false;
}

void SimServer::OpenListener(int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string where = bindAddress_ + ":" + std::to_string(port);
    const int rc = getaddrinfo(bindAddress_.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        throw std::runtime_error("orvane-sim cannot listen on " + where + ": " + gai_strerror(rc));
    }
    std::string failure = "no address";
    int fd = -1;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            failure = std::strerror(errno);
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, 128) == 0) {
            break;
        }
        failure = std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0) {
        throw std::runtime_error("orvane-sim cannot listen on " + where + ": " + failure);
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    const int boundPort = bound.ss_family == AF_INET6
                              ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listenFd_ = fd;
    port_ = boundPort;
}

void SimServer::RequestListenerChange(std::unique_lock<std::mutex>& lock) {
    const int ticket = ++listenerRequests_;
    listenerError_.clear();
    if (write(wakePipe_[1], "x", 1) < 0) {
        // Already full: the accept thread is woken anyway.
    }
    listenerChanged_.wait(lock, [&] { return listenerApplied_ >= ticket || stopping_; });
}

void SimServer::SetRefuseConnections(bool refuse) {
    std::unique_lock lock(mutex_);
    refuse_ = refuse;
    refuseUntilMs_ = 0;
    if (!running_) {
        return;
    }
    RequestListenerChange(lock);
    if (!listenerError_.empty()) {
        throw std::runtime_error(listenerError_);
    }
}

void SimServer::RefuseConnectionsFor(int milliseconds) {
    std::unique_lock lock(mutex_);
    if (milliseconds <= 0) {
        refuse_ = true;
        refuseUntilMs_ = 0;
    } else {
        refuseUntilMs_ = NowMs() + milliseconds;
    }
    if (running_) {
        RequestListenerChange(lock);
    }
}

// On the accept thread, with the lock held: closes or reopens the listener as wanted.
void SimServer::UpdateListener() {
    if (refuseUntilMs_ != 0 && NowMs() >= refuseUntilMs_) {
        refuseUntilMs_ = 0;
    }
    const bool refuse = refuse_ || refuseUntilMs_ != 0;
    if (refuse && listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    } else if (!refuse && listenFd_ < 0) {
        try {
            OpenListener(port_);
        } catch (const std::exception& e) {
            listenerError_ = e.what();
        }
    }
    listenerApplied_ = listenerRequests_;
    listenerChanged_.notify_all();
}

void SimServer::AcceptLoop() {
    while (!stopping_) {
        pollfd fds[3] = {{stopPipe_[0], POLLIN, 0}, {wakePipe_[0], POLLIN, 0}, {-1, POLLIN, 0}};
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            fds[2].fd = listenFd_;
            if (refuseUntilMs_ != 0) {
                timeout = static_cast<int>(std::max<long long>(0, refuseUntilMs_ - NowMs()));
            }
        }
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if (fds[1].revents != 0) {
            Drain(wakePipe_[0]);
        }
        if (fds[2].revents != 0) {
            AcceptPending();
        }
        std::lock_guard lock(mutex_);
        UpdateListener();
        ReapFinished();
    }
}

void SimServer::AcceptPending() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;  // EAGAIN: nothing more waiting; other errors: try at the next wake
        }
        std::lock_guard lock(mutex_);
        ReapFinished();
        if (connections_.size() >= kMaxConnections) {
            close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->Fd = fd;
        connection->Id = nextConnectionId_++;
        connection->Peer = AddressText(reinterpret_cast<sockaddr*>(&peer), size);
        Connection& ref = *connection;
        connections_.push_back(std::move(connection));
        ref.Thread = std::thread(&SimServer::Serve, this, std::ref(ref));
    }
}

// With the lock held. A finished thread takes no lock any more, so joining it here is safe.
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
    for (const auto& connection : connections_) {
        count += connection->Done ? 0 : 1;
    }
    return count;
}

void SimServer::Serve(Connection& connection) {
    SimConnection state(connection.Id, connection.Peer);
    RequestReader reader;
    std::string block(kReadBlock, '\0');
    bool open = true;
    while (open && !stopping_) {
        pollfd fds[2] = {{connection.Fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
        const ssize_t n = recv(connection.Fd, block.data(), block.size(), 0);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            break;
        }
        reader.Feed(std::string_view(block.data(), static_cast<std::size_t>(n)));
        for (;;) {
            SimRequest request;
            const auto status = reader.Next(request);
            if (status == RequestReader::Status::Incomplete) {
                break;
            }
            if (status == RequestReader::Status::Malformed) {
                SimRequest bad;
                bad.Kind = "malformed";
                bad.Error = reader.Error();
                bad.RawBytes = reader.Pending().substr(0, kMaxRecordedMalformed);
                bad.ConnectionId = connection.Id;
                Record(std::move(bad));
                SimReply reply;
                reply.Data = "\x18" + reader.Error();
                if (SendReply(connection.Fd, reply, false)) {
                    CloseGracefully(connection.Fd);
                }
                open = false;
                break;
            }
            request.ConnectionId = connection.Id;
            if (!Handle(connection, state, request)) {
                open = false;
                break;
            }
        }
    }
    close(connection.Fd);
    connection.Fd = -1;
    connection.Done = true;
}

bool SimServer::Handle(Connection& connection, SimConnection& state, SimRequest& request) {
    if (verbose_) {
        std::fprintf(stderr, "orvane-sim: %s\n", request.Procedure.c_str());
    }
    Record(request);
    SimFault fault;
    if (TakeFault(request.Procedure, fault)) {
        SimReply reply;
        switch (fault.What) {
            case SimFault::Kind::NeverAnswer:
                return true;
            case SimFault::Kind::Delay:
                if (WaitStop(fault.DelayMs)) {
                    return false;
                }
                break;
            case SimFault::Kind::U411:
                reply.ApplicationSegment = "U411";
                return SendReply(connection.Fd, reply, false);
            case SimFault::Kind::MError:
                reply.Data = "\x18" + fault.Text;
                return SendReply(connection.Fd, reply, false);
            case SimFault::Kind::SecuritySegment:
                reply.SecuritySegment = fault.Text;
                return SendReply(connection.Fd, reply, false);
            case SimFault::Kind::ConnectAnswer:
                reply.Data = fault.Text;
                return SendReply(connection.Fd, reply, false);
            case SimFault::Kind::CloseMidReply: {
                bool close = false;
                reply = Dispatch(state, request, close);
                if (SendReply(connection.Fd, reply, true)) {
                    CloseGracefully(connection.Fd);
                }
                return false;
            }
            case SimFault::Kind::None:
                break;
        }
    }
    bool close = false;
    SimReply reply = Dispatch(state, request, close);
    if (!SendReply(connection.Fd, reply, false)) {
        return false;
    }
    if (close) {
        CloseGracefully(connection.Fd);
        return false;
    }
    return true;
}

SimReply SimServer::Dispatch(SimConnection& state, const SimRequest& request, bool& close) {
    SimReply reply;
    if (request.Kind == "connect") {
        if (request.Params.size() >= 1) {
            state.SetValue("ClientAddress", request.Params[0].Value);
        }
        if (request.Params.size() >= 3) {
            state.SetValue("ClientName", request.Params[2].Value);
        }
        reply.Data = "accept";
        return reply;
    }
    if (request.Kind == "disconnect") {
        close = true;
        return reply;
    }
    if (request.Kind != "rpc") {
        reply.Data =
            "\x18"
            "Unknown command '" +
            request.Procedure + "'";
        return reply;
    }
    Registered registered;
    {
        std::lock_guard lock(mutex_);
        const auto it = procedures_.find(request.Procedure);
        if (it != procedures_.end()) {
            registered = it->second;
        }
    }
    const Procedure& handler = registered.Handler;
    if (!handler) {
        reply.Data =
            "\x18"
            "Remote procedure '" +
            request.Procedure + "' not found";
        return reply;
    }
    if (registered.Access == SimAccess::SignedOn && !state.SignOn().SignedOn()) {
        reply.SecuritySegment = "Not signed on: this connection must sign on before it may call '" +
                                request.Procedure + "'.";
        return reply;
    }
    try {
        return handler(state, request);
    } catch (const std::exception& e) {
        reply = SimReply{};
        reply.Data = std::string("\x18") + e.what();
        return reply;
    }
}

bool SimServer::TakeFault(const std::string& procedure, SimFault& fault) {
    std::lock_guard lock(mutex_);
    const auto it = faults_.find(procedure);
    if (it == faults_.end()) {
        return false;
    }
    if (it->second.What == SimFault::Kind::None || it->second.Count == 0) {
        faults_.erase(it);
        return false;
    }
    fault = it->second;
    if (it->second.Count > 0 && --it->second.Count == 0) {
        faults_.erase(it);
    }
    return true;
}

void SimServer::Record(SimRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

bool SimServer::SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                return false;
            }
            if (fds[1].revents != 0) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

bool SimServer::SendReply(int fd, SimReply& reply, bool cutMidway) {
    std::string out = EncodeReplyHead(reply);
    if (cutMidway) {
        std::string data;
        AppendReplyData(data, reply.Data);
        if (data.empty() && reply.DataSource) {
            std::string first;
            reply.DataSource(first);
            AppendReplyData(data, first);
        }
        out.append(data, 0, data.size() / 2);
        return SendAll(fd, out);
    }
    AppendReplyData(out, reply.Data);
    if (reply.DataSource) {
        std::string next;
        bool more = true;
        while (more) {
            next.clear();
            more = reply.DataSource(next);
            AppendReplyData(out, next);
            if (out.size() >= kSendBlock) {
                if (!SendAll(fd, out)) {
                    return false;
                }
                out.clear();
            }
        }
    }
    out += '\x04';
    return SendAll(fd, out);
}

// Ends our side first and reads what the client still sends, so the last reply is not lost to
// a reset when unread bytes remain.
void SimServer::CloseGracefully(int fd) {
    shutdown(fd, SHUT_WR);
    const long long deadline = NowMs() + kDrainMs;
    std::size_t drained = 0;
    char buf[4096];
    while (drained < kReadBlock * 16) {
        const long long left = deadline - NowMs();
        if (left <= 0) {
            break;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) <= 0 || fds[1].revents != 0) {
            break;
        }
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            break;
        }
        drained += static_cast<std::size_t>(n);
    }
}

bool SimServer::WaitStop(int milliseconds) {
    const long long deadline = NowMs() + milliseconds;
    for (;;) {
        const long long left = deadline - NowMs();
        if (left <= 0) {
            return stopping_;
        }
        pollfd fds[1] = {{stopPipe_[0], POLLIN, 0}};
        const int rc = poll(fds, 1, static_cast<int>(left));
        if (rc > 0) {
            return true;
        }
        if (rc < 0 && errno != EINTR) {
            return stopping_;
        }
    }
}

void SimServer::SetFault(const std::string& procedure, SimFault fault) {
    std::lock_guard lock(mutex_);
    if (fault.What == SimFault::Kind::None || fault.Count == 0) {
        faults_.erase(procedure);
    } else {
        faults_[procedure] = std::move(fault);
    }
}

void SimServer::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void SimServer::LoadScenario(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("orvane-sim cannot read scenario file '" + path + "'");
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        SimFaultLine parsed;
        try {
            parsed = ParseFaultLine(line);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error("orvane-sim: scenario file '" + path + "' line " +
                                     std::to_string(number) + ": " + e.what());
        }
        if (parsed.Refuse) {
            RefuseConnectionsFor(parsed.Fault.DelayMs);
        } else {
            SetFault(parsed.Procedure, parsed.Fault);
        }
    }
}

std::vector<SimRequest> SimServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<SimRequest> SimServer::Requests(const std::string& procedure) const {
    std::lock_guard lock(mutex_);
    std::vector<SimRequest> found;
    for (const SimRequest& request : requests_) {
        if (request.Procedure == procedure) {
            found.push_back(request);
        }
    }
    return found;
}

void SimServer::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void SimServer::RegisterProcedure(const std::string& name, Procedure handler) {
    RegisterProcedure(name, std::move(handler), SimAccess::Open);
}

void SimServer::RegisterProcedure(const std::string& name, Procedure handler, SimAccess access) {
    std::lock_guard lock(mutex_);
    procedures_[name] = Registered{std::move(handler), access};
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

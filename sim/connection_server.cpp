#include "sim/connection_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "sim/listener.h"
#include "sim/reply_writer.h"
#include "sim/request_reader.h"

namespace kestrine::sim {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kSendBlock = 1024 * 1024;
constexpr std::size_t kMaxRecordedMalformed = 64 * 1024;  // bytes kept of a malformed request
constexpr int kDrainMs = 500;

}  // namespace

namespace {

// The limit a wait for the client's next bytes ends at: the earliest of those that apply.
struct Limit {
    enum class Kind { Request, Idle, FirstRequest, SignOn };
    long long At = -1;  // steady-clock ms; -1: none
    Kind Which = Kind::Idle;
    int Ms = 0;
};

void Earlier(Limit& limit, long long since, int limitMs, Limit::Kind which) {
    // A limit of 0 or less is switched off. With since 1000 and a limit of 500 the deadline is
    // 1500, taken if none is set or the present one is later.
    if (limitMs > 0 && (limit.At < 0 || since + limitMs < limit.At)) {
        limit = {since + limitMs, which, limitMs};
    }
}

// Why the connection was closed, for the log.
std::string Reason(const Limit& limit) {
    const std::string ms = std::to_string(limit.Ms) + " ms";
    switch (limit.Which) {
        case Limit::Kind::Request:
            return "a request was left unfinished for " + ms;
        case Limit::Kind::Idle:
            return "idle for " + ms;
        case Limit::Kind::FirstRequest:
            return "no complete request within " + ms + " of connecting (--first-request-timeout)";
        case Limit::Kind::SignOn:
            return "no sign-on within " + ms + " of connecting (--signon-timeout)";
    }
    return {};
}

int PollTimeout(long long deadline) {
    // poll takes -1 as waiting without end; a deadline already passed gives 0, so poll returns at
    // once.
    return deadline < 0 ? -1 : static_cast<int>(std::max<long long>(0, deadline - SimNowMs()));
}

}  // namespace

void ConnectionServer::Serve(int fd, int id, const std::string& peer) {
    SimConnection state(id, peer);
    RequestReader reader(options_.RequestMemoryBytes, &requestMemory_);
    reader.KeepRawBytes(log_.Enabled());
    const std::string who = "orvane-sim: connection " + std::to_string(id) + " from " + peer;
    std::string block(kReadBlock, '\0');
    const long long accepted = SimNowMs();
    bool greeted = false;   // a first request has been completed
    bool signedOn = false;  // right codes have been given
    long long lastActive = accepted;
    long long requestBegun = 0;  // when the first byte of the unfinished request came; 0: none
    bool open = true;
    while (open) {
        // A request begun must be finished by its own deadline, a quiet connection is closed
        // after the idle limit, the first request must be done soon after connecting, and a
        // sign-on not long after.
        Limit limit;
        if (requestBegun != 0) {
            Earlier(limit, requestBegun, options_.RequestTimeoutMs, Limit::Kind::Request);
        } else {
            Earlier(limit, lastActive, options_.IdleTimeoutMs, Limit::Kind::Idle);
        }
        if (!greeted) {
            Earlier(limit, accepted, options_.FirstRequestTimeoutMs, Limit::Kind::FirstRequest);
        }
        // Right codes once (even an expired verify code being changed) keep the place.
        signedOn = signedOn || state.SignOn().SignedOn() || state.SignOn().PendingDUZ != 0;
        if (!signedOn) {
            Earlier(limit, accepted, options_.SignOnTimeoutMs, Limit::Kind::SignOn);
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int ready = poll(fds, 2, PollTimeout(limit.At));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
        if (ready == 0) {
            WriteLog(options_, who + " closed: " + Reason(limit));
            break;
        }
        const ssize_t n = recv(fd, block.data(), block.size(), 0);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            break;
        }
        if (requestBegun == 0) {
            requestBegun = SimNowMs();
        }
        reader.Feed(std::string_view(block.data(), static_cast<std::size_t>(n)));
        for (;;) {
            SimRequest request;
            const auto status = reader.Next(request);
            if (status == RequestReader::Status::Incomplete) {
                break;
            }
            if (status == RequestReader::Status::Malformed) {
                WriteLog(options_, who + " closed: " + reader.Error());
                SimRequest bad;
                bad.Kind = "malformed";
                bad.Error = reader.Error();
                bad.RawBytes = reader.Pending(kMaxRecordedMalformed);
                bad.ConnectionId = id;
                log_.Add(std::move(bad));
                reader.Discard();  // not kept while the connection closes
                SimReply reply;
                reply.Data = "\x18" + reader.Error();
                if (SendReply(fd, reply, false)) {
                    CloseGracefully(fd);
                }
                open = false;
                break;
            }
            request.ConnectionId = id;
            greeted = true;
            if (!Handle(fd, state, request)) {
                open = false;
                break;
            }
            // The next request's time starts with its first byte (maybe already here).
            requestBegun = reader.PendingSize() != 0 ? SimNowMs() : 0;
        }
        lastActive = SimNowMs();
    }
}

// Returns true when the connection should stay open for another request.
bool ConnectionServer::Handle(int fd, SimConnection& state, SimRequest& request) {
    if (verbose_) {
        WriteLog(options_, "orvane-sim: " + request.Procedure);
    }
    // Recorded before faults are applied, so requests that get no answer or a false one are in the
    // log too.
    log_.Add(request);
    SimFault fault;
    if (faults_.Take(request.Procedure, fault)) {
        SimReply reply;
        switch (fault.What) {
            case SimFault::Kind::NeverAnswer:
                // The procedure is not run and nothing is sent, yet the connection stays open and
                // the client is left waiting.
                return true;
            case SimFault::Kind::Delay:
                // After the full delay control leaves the switch and the request is answered
                // normally below; a stop during the delay ends the connection.
                if (WaitStop(fault.DelayMs)) {
                    return false;
                }
                break;
            case SimFault::Kind::U411:
                // This case and the next three answer without running the procedure, and the
                // connection stays open if the send succeeds.
                reply.ApplicationSegment = "U411";
                return SendReply(fd, reply, false);
            case SimFault::Kind::MError:
                reply.Data = "\x18" + fault.Text;
                return SendReply(fd, reply, false);
            case SimFault::Kind::SecuritySegment:
                reply.SecuritySegment = fault.Text;
                return SendReply(fd, reply, false);
            case SimFault::Kind::ConnectAnswer:
                reply.Data = fault.Text;
                return SendReply(fd, reply, false);
            case SimFault::Kind::CloseMidReply: {
                bool close = false;
                // Here the procedure does run, so its effects happen although the client gets only
                // part of the reply. Its close flag is not needed, as the connection ends anyway.
                reply = procedures_.Dispatch(state, request, close);
                if (SendReply(fd, reply, true)) {
                    CloseGracefully(fd);
                }
                return false;
            }
            case SimFault::Kind::None:
                break;
        }
    }
    bool close = false;
    SimReply reply = procedures_.Dispatch(state, request, close);
    if (!SendReply(fd, reply, false)) {
        return false;
    }
    // Closing comes after the reply has been sent, so the client still gets its answer.
    if (close) {
        CloseGracefully(fd);
        return false;
    }
    return true;
}

bool ConnectionServer::SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may accept only part of the bytes, so the loop continues with the rest.
        // MSG_NOSIGNAL makes a vanished client an error return instead of a SIGPIPE that could end
        // the process.
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A client that reads nothing of the reply for the idle limit is dropped.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
            // The timeout starts anew at each wait, so a slow client that keeps reading is not
            // dropped.
            const int ready =
                poll(fds, 2, options_.IdleTimeoutMs > 0 ? options_.IdleTimeoutMs : -1);
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            if (ready == 0) {
                WriteLog(options_, "orvane-sim: a client read nothing of its reply for " +
                                       std::to_string(options_.IdleTimeoutMs) +
                                       " ms: connection closed");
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

bool ConnectionServer::SendReply(int fd, SimReply& reply, bool cutMidway) {
    std::string out = EncodeReplyHead(reply);
    if (cutMidway) {
        std::string data;
        AppendReplyData(data, reply.Data);
        // One block of a streamed reply is enough to cut; the source is not asked for more.
        if (data.empty() && reply.DataSource) {
            std::string first;
            reply.DataSource(first);
            AppendReplyData(data, first);
        }
        // Sends half of the encoded data, 5 bytes of 10, and leaves out the closing 0x04, so the
        // client can tell the reply is incomplete.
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
            // Appended before the loop tests more, because the call that reports the end may also
            // deliver data.
            AppendReplyData(out, next);
            // Small blocks are gathered into sends of about 1 MiB, and clearing after each keeps
            // memory bounded however long the reply is.
            if (out.size() >= kSendBlock) {
                if (!SendAll(fd, out)) {
                    return false;
                }
                out.clear();
            }
        }
    }
    // The end mark also goes out when the reply has no data or the last full block has just been
    // sent.
    out += '\x04';
    return SendAll(fd, out);
}

// Ends our side first and reads what the client still sends, so the last reply is not lost to
// a reset when unread bytes remain.
void ConnectionServer::CloseGracefully(int fd) {
    // Closes only the sending direction, so the client sees the end after the last reply while its
    // own bytes can still be read.
    shutdown(fd, SHUT_WR);
    const long long deadline = SimNowMs() + kDrainMs;
    std::size_t drained = 0;
    char buf[4096];
    // Bounded by size (16 times 64 KiB, 1 MiB) as well as by time, so a client that keeps sending
    // cannot hold the connection open.
    while (drained < kReadBlock * 16) {
        const long long left = deadline - SimNowMs();
        if (left <= 0) {
            break;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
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

// True means a stop came first; false means the time ran out or poll failed. A wait of 0 or less
// returns false at once, without looking at stopFd_.
bool ConnectionServer::WaitStop(int milliseconds) {
    const long long deadline = SimNowMs() + milliseconds;
    for (;;) {
        const long long left = deadline - SimNowMs();
        if (left <= 0) {
            return false;
        }
        pollfd fds[1] = {{stopFd_, POLLIN, 0}};
        const int rc = poll(fds, 1, static_cast<int>(left));
        if (rc > 0) {
            return true;
        }
        if (rc < 0 && errno != EINTR) {
            return false;
        }
    }
}

}  // namespace kestrine::sim

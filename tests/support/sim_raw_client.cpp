/*
 * Speaks the server's wire format byte by byte over a plain socket. The Raw functions only build
 * request texts; Send or Call writes them, and ReadReply takes a reply apart. Fill is the one
 * place that receives: it appends to buffer_ and sets closed_ when the connection is over, so its
 * callers can tell a closed peer from a timeout. Bytes that follow a complete reply stay in
 * buffer_ for the next ReadReply.
 */
#include "tests/support/sim_raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kestrine::test {
namespace {

// A steady clock, so changes to the system time do not move the deadlines.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int Connect(int port, int& error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved before close, which may change errno.
        error = errno;
        close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

}  // namespace

// "abc" at width 3 becomes "003abc". The width is a minimum: a count with more digits is written
// in full, so 1000 bytes at width 3 start with "1000".
std::string RawLPack(std::string_view s, int width) {
    std::string digits = std::to_string(s.size());
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return digits + std::string(s);
}

// The count is a single byte, so it can express lengths up to 255.
std::string RawSPack(std::string_view s) {
    return std::string(1, static_cast<char>(static_cast<unsigned char>(s.size()))) + std::string(s);
}

std::string RawRpcRequest(std::string_view procedure, const std::vector<RawParam>& params,
                          std::string_view version, int width) {
    std::string out =
        "[ZNV]11" + std::to_string(width) + "02" + RawSPack(version) + RawSPack(procedure) + "5";
    for (const RawParam& p : params) {
        out += std::to_string(p.Type);
        // These types carry pairs, each name and value with its own count and "t" between pairs.
        // At width 3 the pair 1, ab gives "0011002ab"; an empty list still sends one empty text,
        // "000". Type 4 carries nothing beyond its digit.
        if (p.Type == 2 || p.Type == 3) {
            if (p.Mult.empty()) {
                out += RawLPack("", width);
            }
            for (std::size_t i = 0; i < p.Mult.size(); ++i) {
                out += (i ? "t" : "") + RawLPack(p.Mult[i].first, width) +
                       RawLPack(p.Mult[i].second, width);
            }
        } else if (p.Type != 4) {
            out += RawLPack(p.Value, width);
        }
        out += "f";
    }
    // A call without parameters has the same bytes as one with a single parameter of type 4.
    if (params.empty()) {
        out += "4f";
    }
    return out + "\x04";
}

// Three parameters of type 0, in the form RawRpcRequest gives them: the address, the text "0" and
// the name.
std::string RawConnectRequest(std::string_view address, std::string_view name) {
    return "[ZNV]1030"
           "4" +
           RawSPack("TCPConnect") + "5" + "0" + RawLPack(address) + "f" + "0" + RawLPack("0") +
           "f" + "0" + RawLPack(name) + "f" + "\x04";
}

std::string RawDisconnectRequest() {
    return "[ZNV]1030"
           "4" +
           RawSPack("#BYE#") + "\x04";
}

SimRawClient::SimRawClient(int port) {
    int error = 0;
    fd_ = Connect(port, error);
    if (fd_ < 0) {
        throw std::runtime_error(std::string("connect to the test server failed: ") +
                                 std::strerror(error));
    }
}

SimRawClient::~SimRawClient() {
    Close();
}

void SimRawClient::Close() {
    // The check and the reset to -1 let the destructor run after an explicit Close without closing
    // the descriptor twice.
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool SimRawClient::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error result instead of a SIGPIPE that would end the test program.
        const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// False means nothing was added: closed_ is then set if the peer ended or recv failed, and
// otherwise the time ran out or poll failed.
bool SimRawClient::Fill(long long deadlineMs) {
    if (closed_) {
        return false;
    }
    const long long left = deadlineMs - NowMs();
    if (left <= 0) {
        return false;
    }
    pollfd fds{fd_, POLLIN, 0};
    if (poll(&fds, 1, static_cast<int>(left)) <= 0) {
        return false;
    }
    char block[65536];
    const ssize_t n = recv(fd_, block, sizeof block, 0);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    buffer_.append(block, static_cast<std::size_t>(n));
    return true;
}

RawReply SimRawClient::ReadReply(int timeoutMs) {
    // One deadline for the whole reply, so a server that sends it in small pieces gets no extra
    // time.
    const long long deadline = NowMs() + timeoutMs;
    RawReply reply;
    // Segments first: each is a count byte and that many bytes.
    std::size_t pos = 0;
    std::string* segments[2] = {&reply.SecuritySegment, &reply.ApplicationSegment};
    for (std::string* segment : segments) {
        while (buffer_.size() < pos + 1) {
            if (!Fill(deadline)) {
                reply.Closed = closed_;
                return reply;
            }
        }
        // Read as unsigned, since a count of 128 or more could be negative as a plain char.
        const std::size_t n = static_cast<unsigned char>(buffer_[pos]);
        while (buffer_.size() < pos + 1 + n) {
            if (!Fill(deadline)) {
                reply.Closed = closed_;
                return reply;
            }
        }
        *segment = buffer_.substr(pos + 1, n);
        pos += 1 + n;
    }
    // Searching starts behind the segments, whose bytes may include the end mark. With the bytes
    // 0, 0, "ok", 4, both segments are empty, pos is 2 and Data is "ok".
    for (;;) {
        const std::size_t end = buffer_.find('\x04', pos);
        if (end != std::string::npos) {
            reply.Data = buffer_.substr(pos, end - pos);
            reply.Complete = true;
            buffer_.erase(0, end + 1);
            break;
        }
        if (!Fill(deadline)) {
            reply.Data = buffer_.substr(pos);
            reply.Closed = closed_;
            break;
        }
    }
    // The partial data has already gone into the reply, so it is dropped here and not read again
    // as the start of the next one.
    if (!reply.Complete) {
        buffer_.clear();
    }
    return reply;
}

RawReply SimRawClient::Call(std::string_view request, int timeoutMs) {
    RawReply reply;
    if (!Send(request)) {
        reply.Closed = true;
        return reply;
    }
    return ReadReply(timeoutMs);
}

bool SimRawClient::WaitClosed(int timeoutMs) {
    const long long deadline = NowMs() + timeoutMs;
    while (!closed_) {
        // Fill also returns false on the call that finds the connection closed, so only a false
        // with closed_ still unset is a timeout. Data that arrives meanwhile is thrown away.
        if (!Fill(deadline) && !closed_) {
            return false;
        }
        buffer_.clear();
    }
    return true;
}

// Gives 0 when the connection was accepted, and otherwise the errno of the failed socket or
// connect call.
int RawConnectErrno(int port) {
    int error = 0;
    const int fd = Connect(port, error);
    if (fd >= 0) {
        close(fd);
    }
    return error;
}

}  // namespace kestrine::test

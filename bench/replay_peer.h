#pragma once
// A replay peer for the client-side benchmarks: a loopback server in a child process that sits
// in front of a real server (orvane-sim) and answers a request it has seen before with the reply
// bytes it recorded then, from memory, as fast as the socket takes them. So a benchmark of the
// client measures the client, not the server making the reply.
//
// Only replies of at least kReplayedReplyBytes are recorded. Every other request (the connect
// command, a sign-on, a context) goes on to the server over the connection's own upstream
// connection, so the server's state for that connection stays what the client made it. A request
// is matched by its bytes exactly; one never seen goes to the server and its reply is recorded.
// The first call of each large request therefore runs at the server's speed: benchmarks make it
// before they time anything.
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace replay {

inline constexpr std::size_t kReplayedReplyBytes = std::size_t{1} << 20;

// The recorded pairs, shared by every connection of the peer.
class TRecordings {
  public:
    enum class TMatch { None, Prefix, Whole };
    // Whole: request is a recorded one (its reply in reply); Prefix: it may still grow into one.
    TMatch Find(const std::string& request, std::shared_ptr<const std::string>& reply) const {
        std::lock_guard<std::mutex> lock(FMutex);
        TMatch match = TMatch::None;
        for (const auto& [recorded, bytes] : FPairs) {
            if (recorded == request) {
                reply = bytes;
                return TMatch::Whole;
            }
            if (recorded.size() > request.size() &&
                recorded.compare(0, request.size(), request) == 0) {
                match = TMatch::Prefix;
            }
        }
        return match;
    }
    void Add(std::string request, std::string reply) {
        std::lock_guard<std::mutex> lock(FMutex);
        FPairs.emplace_back(std::move(request),
                            std::make_shared<const std::string>(std::move(reply)));
    }

  private:
    mutable std::mutex FMutex;
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> FPairs;
};

inline bool SendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

inline int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Finds where a reply ends as its bytes come: a count byte and the security segment, a count
// byte and the application segment, then data up to the end byte. Each byte is looked at once.
class TReplyEnd {
  public:
    // The length of the complete reply at the start of bytes, or 0 while it is not complete.
    std::size_t Length(const std::string& bytes) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        if (FData == 0) {
            if (bytes.size() < 1 || bytes.size() < 2u + b[0]) {
                return 0;
            }
            const std::size_t data = 2u + b[0] + b[1 + b[0]];
            if (bytes.size() < data) {
                return 0;
            }
            FData = FScanned = data;
        }
        const void* end = std::memchr(bytes.data() + FScanned, '\x04', bytes.size() - FScanned);
        FScanned = bytes.size();
        return end == nullptr
                   ? 0
                   : static_cast<std::size_t>(static_cast<const char*>(end) - bytes.data()) + 1;
    }

  private:
    std::size_t FData = 0;
    std::size_t FScanned = 0;
};

// One client connection: replays what is recorded, passes everything else on to the server
// (recording the replies that are large) and back.
inline void ServeConnection(int client, int upstreamPort, TRecordings& recordings) {
    const int upstream = ConnectLoopback(upstreamPort);
    std::vector<char> block(1 << 16);
    std::string pending;  // bytes of the request not yet answered
    while (upstream >= 0) {
        const ssize_t n = ::recv(client, block.data(), block.size(), 0);
        if (n <= 0) {
            break;
        }
        pending.append(block.data(), static_cast<std::size_t>(n));
        std::shared_ptr<const std::string> reply;
        const TRecordings::TMatch match = recordings.Find(pending, reply);
        if (match == TRecordings::TMatch::Whole) {
            if (!SendAll(client, reply->data(), reply->size())) {
                break;
            }
            pending.clear();
            continue;
        }
        if (match == TRecordings::TMatch::Prefix) {
            continue;
        }
        // To the server, and its reply back, until the reply is complete.
        std::string request = std::move(pending);
        pending.clear();
        if (!SendAll(upstream, request.data(), request.size())) {
            break;
        }
        std::string answer;
        TReplyEnd end;
        bool open = true;
        std::size_t length = 0;
        while (open && length == 0) {
            pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (::poll(fds, 2, -1) <= 0) {
                open = false;
                break;
            }
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t more = ::recv(client, block.data(), block.size(), 0);
                open = more > 0 && SendAll(upstream, block.data(), static_cast<std::size_t>(more));
                if (open) {
                    request.append(block.data(), static_cast<std::size_t>(more));
                }
            }
            if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = ::recv(upstream, block.data(), block.size(), 0);
                open = got > 0 && SendAll(client, block.data(), static_cast<std::size_t>(got));
                if (open) {
                    answer.append(block.data(), static_cast<std::size_t>(got));
                    length = end.Length(answer);
                }
            }
        }
        if (!open) {
            break;
        }
        if (length >= kReplayedReplyBytes && length == answer.size()) {
            recordings.Add(std::move(request), std::move(answer));
        }
    }
    ::close(client);
    if (upstream >= 0) {
        ::close(upstream);
    }
}

// Runs serve(report) in a child process that ends with this one and returns the port it
// reports: serve calls report(port) once it listens, then serves until the end. Call it before
// this process starts any thread. The child's process id goes to *child when asked for.
template <class F>
int StartInChild(F serve, pid_t* child = nullptr) {
    int ports[2];
    if (::pipe(ports) != 0) {
        std::abort();
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(0);
        }
        serve([&](int port) {
            if (::write(ports[1], &port, sizeof port) != sizeof port) {
                ::_exit(1);
            }
        });
        ::_exit(0);
    }
    if (child != nullptr) {
        *child = pid;
    }
    int port = 0;
    if (::read(ports[0], &port, sizeof port) != sizeof port) {
        std::abort();
    }
    ::close(ports[0]);
    ::close(ports[1]);
    return port;
}

// Starts the peer in a child process in front of the server on upstreamPort and returns the
// peer's port on 127.0.0.1.
inline int StartReplayPeer(int upstreamPort) {
    return StartInChild([upstreamPort](const auto& report) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            ::_exit(1);
        }
        report(ntohs(addr.sin_port));
        auto* recordings = new TRecordings();  // lives as long as the child
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client >= 0) {
                std::thread(ServeConnection, client, upstreamPort, std::ref(*recordings)).detach();
            }
        }
    });
}

}  // namespace replay

#pragma once
// A raw loopback client for the benchmarks' baselines: the bytes of a request sent and its reply
// read to the end byte, with nothing of the broker in between.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A literal as the wire counts it: three digits of length, then the bytes.
std::string LPack(const std::string& s) {
    std::string n = std::to_string(s.size());
    return std::string(3 - n.size(), '0') + n + s;
}

// A request for a remote procedure with literal parameters, as the broker packs it.
inline std::string RpcRequest(const std::string& name, const std::vector<std::string>& literals) {
    std::string r = "[ZNV]11302" + std::string(1, '\x01') + "0" +
                    std::string(1, char(name.size())) + name + "5";
    for (const std::string& l : literals) {
        r += "0" + LPack(l) + "f";
    }
    if (literals.empty()) {
        r += "4f";
    }
    return r + "\x04";
}

// A connected socket to the port on 127.0.0.1, or -1.
int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the request, reads until a block ends with the end byte; returns the bytes read (0 when
// the send or a read failed).
std::size_t Exchange(int fd, const std::string& request, std::vector<char>& block) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return 0;
    }
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = recv(fd, block.data(), block.size(), 0);
        if (n <= 0) {
            return 0;
        }
        total += static_cast<std::size_t>(n);
        if (block[static_cast<std::size_t>(n) - 1] == '\x04') {
            return total;
        }
    }
}

// A plain socket peer on 127.0.0.1 that answers each request (one a read, as the raw client
// sends) with the same reply bytes, made beforehand: a baseline of moving bytes alone. Serves
// one client, until that client closes.
class TReadyReplyPeer {
  public:
    explicit TReadyReplyPeer(std::string reply) : reply_(std::move(reply)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size);
        port_ = ntohs(addr.sin_port);
        peer_ = std::thread([this] {
            const int fd = accept(listener_, nullptr, nullptr);
            char in[4096];
            while (recv(fd, in, sizeof in, 0) > 0) {
                if (send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL) < 0) {
                    break;
                }
            }
            close(fd);
        });
    }
    // The client must have closed its socket (or never connected and the listener is shut).
    ~TReadyReplyPeer() {
        shutdown(listener_, SHUT_RDWR);
        peer_.join();
        close(listener_);
    }
    TReadyReplyPeer(const TReadyReplyPeer&) = delete;
    TReadyReplyPeer& operator=(const TReadyReplyPeer&) = delete;
    int Port() const { return port_; }

  private:
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread peer_;
};

}  // namespace

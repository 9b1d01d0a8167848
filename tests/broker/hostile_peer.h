#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace kestrine::test {

// A server on a loopback port that accepts the connect command and answers "1" to every request,
// except a request for "ZZ HOSTILE", which it answers the way its mode says. It counts what it
// does, so a test can tell whether the client kept reading or said goodbye.
class THostilePeer {
  public:
    enum class Mode {
        Normal,   // "1", as for any other request
        Endless,  // the segments, then data without end
        Cut,      // the segments and a little data, then the connection is closed
        Slow,     // Size lines "line N" CR LF, one every 30 ms, then the end byte
        Silent,   // nothing at all
        Sized,    // a reply of exactly Size bytes, segments included
    };

    explicit THostilePeer(Mode mode, std::size_t size = 0) : FMode(mode), FSize(size) {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        ::listen(FListen, 4);
        FThread = std::thread([this] { Serve(); });
    }
    ~THostilePeer() {
        FStop = true;
        ::shutdown(FListen, SHUT_RDWR);
        const int active = FActive.load();
        if (active >= 0) {
            ::shutdown(active, SHUT_RDWR);
        }
        ::close(FListen);
        FThread.join();
    }
    THostilePeer(const THostilePeer&) = delete;
    THostilePeer& operator=(const THostilePeer&) = delete;

    int Port() const { return FPort; }
    void SetMode(Mode mode) { FMode = mode; }
    int Connections() const { return FConnections; }
    // Bytes of hostile replies sent so far.
    std::size_t HostileBytes() const { return FHostileBytes; }
    // Requests other than the connect command and the hostile one ("#BYE#" among them).
    int Goodbyes() const { return FGoodbyes; }

  private:
    bool SendAll(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool SendHostile(int fd, const std::string& bytes) {
        bool ok = SendAll(fd, bytes);
        if (ok) {
            FHostileBytes += bytes.size();
        }
        return ok;
    }

    // False when the connection is to end.
    bool Answer(int fd, const std::string& request) {
        const bool connect =
            request.rfind("[ZNV]10", 0) == 0 && request.find("TCPConnect") != std::string::npos;
        if (connect) {
            return SendAll(fd, std::string("\0\0accept\x04", 9));
        }
        if (request.find("#BYE#") != std::string::npos) {
            ++FGoodbyes;
            SendAll(fd, std::string("\0\0#BYE#\x04", 8));
            return false;
        }
        const Mode mode =
            request.find("ZZ HOSTILE") != std::string::npos ? FMode.load() : Mode::Normal;
        switch (mode) {
            case Mode::Normal:
                return SendAll(fd, std::string("\0\0"
                                               "1\x04",
                                               4));
            case Mode::Endless: {
                if (!SendHostile(fd, std::string("\0\0", 2))) {
                    return false;
                }
                const std::string block(64 * 1024, 'x');
                while (!FStop && SendHostile(fd, block)) {
                }
                return false;
            }
            case Mode::Cut:
                SendHostile(fd, std::string("\0\0partial", 9));
                return false;
            case Mode::Slow: {
                if (!SendHostile(fd, std::string("\0\0", 2))) {
                    return false;
                }
                for (std::size_t i = 0; i < FSize && !FStop; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    if (!SendHostile(fd, "line " + std::to_string(i) + "\r\n")) {
                        return false;
                    }
                }
                return SendHostile(fd, "\x04");
            }
            case Mode::Silent:
                return true;
            case Mode::Sized: {
                std::string reply("\0\0", 2);
                reply.append(FSize - 2, 'x');
                reply += '\x04';
                return SendHostile(fd, reply);
            }
        }
        return false;
    }

    void Serve() {
        while (!FStop) {
            int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            ++FConnections;
            FActive = fd;
            std::string pending;
            char buffer[4096];
            bool open = true;
            while (open && !FStop) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                pending.append(buffer, static_cast<std::size_t>(n));
                std::size_t end;
                while (open && (end = pending.find('\x04')) != std::string::npos) {
                    const std::string request = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    open = Answer(fd, request);
                }
            }
            FActive = -1;
            ::close(fd);
        }
    }

    std::atomic<Mode> FMode;
    std::size_t FSize;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::atomic<int> FGoodbyes{0};
    std::atomic<std::size_t> FHostileBytes{0};
    std::atomic<int> FActive{-1};
    std::thread FThread;
};

}  // namespace kestrine::test

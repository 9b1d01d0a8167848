/*
 * Accepts connections on its own thread and can close and reopen its port while running. Loop
 * waits on the stop descriptor, a wake pipe and the listening socket, then accepts what is pending
 * and lets Apply bring the socket in line with the refusal settings. Other threads change those
 * settings under the mutex, wake the loop through the pipe and wait until Apply has run. While the
 * thread runs, it alone opens and closes the socket.
 */
#include "sim/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kestrine::sim {
namespace {

void Drain(int fd) {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

// Numeric form only, so no name lookup can hold up the accept thread; empty when the address
// cannot be converted.
std::string AddressText(const sockaddr* addr, socklen_t size) {
    char host[NI_MAXHOST] = "";
    if (getnameinfo(addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "";
    }
    return host;
}

}  // namespace

long long SimNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SimListener::~SimListener() {
    Stop();
}

int SimListener::Start(int port, int stopFd, Callbacks callbacks) {
    // Non-blocking at both ends: Drain stops once the pipe is empty, and a write to a full pipe
    // fails instead of waiting with the mutex held.
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("orvane-sim cannot create a pipe: ") +
                                 std::strerror(errno));
    }
    try {
        Open(port);
    } catch (...) {
        close(wakePipe_[0]);
        close(wakePipe_[1]);
        wakePipe_[0] = wakePipe_[1] = -1;
        throw;
    }
    stopFd_ = stopFd;
    callbacks_ = std::move(callbacks);
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        // The port is bound even when refusing, so Start can return its number and Apply can later
        // reopen the same one.
        if (refuse_ || refuseUntilMs_ > SimNowMs()) {
            close(listenFd_);
            listenFd_ = -1;
        }
    }
    // Started last, because Loop reads stopFd_ and callbacks_ without the lock.
    thread_ = std::thread(&SimListener::Loop, this);
    return port_;
}

// The join waits until stopFd is readable, since Loop does not look at running_. A second call,
// such as the destructor's, finds nothing left to do.
void SimListener::Stop() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        changed_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
    for (int& fd : wakePipe_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

void SimListener::Open(int port) {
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
        // Lets the port be bound again while earlier connections on it are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, 128) == 0) {
            break;
        }
        // Read before close, which may change errno. The last address's failure is the one
        // reported.
        failure = std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0) {
        throw std::runtime_error("orvane-sim cannot listen on " + where + ": " + failure);
    }
    // With port 0 the system chooses, so the real number has to be asked for.
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    const int boundPort = bound.ss_family == AF_INET6
                              ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listenFd_ = fd;
    port_ = boundPort;
}

void SimListener::RequestChange(std::unique_lock<std::mutex>& lock) {
    const int ticket = ++requested_;
    error_.clear();
    if (write(wakePipe_[1], "x", 1) < 0) {
        // Already full: the accept thread is woken anyway.
    }
    // Waiting releases the mutex, which Apply's caller needs. One pass can serve several callers:
    // with tickets 6 and 7 open, applied_ becomes 7 and frees both.
    changed_.wait(lock, [&] { return applied_ >= ticket || !running_; });
}

void SimListener::SetRefuse(bool refuse) {
    std::unique_lock lock(mutex_);
    refuse_ = refuse;
    refuseUntilMs_ = 0;
    // Before Start the setting is only remembered; Start acts on it.
    if (!running_) {
        return;
    }
    RequestChange(lock);
    if (!error_.empty()) {
        throw std::runtime_error(error_);
    }
}

void SimListener::RefuseFor(int milliseconds) {
    std::unique_lock lock(mutex_);
    if (milliseconds <= 0) {
        refuse_ = true;
        refuseUntilMs_ = 0;
    } else {
        // Leaves refuse_ alone, so a standing refusal outlasts a timed one.
        refuseUntilMs_ = SimNowMs() + milliseconds;
    }
    if (running_) {
        RequestChange(lock);
    }
}

void SimListener::Apply() {
    // Ends an expired refusal first, so the same pass can listen again.
    if (refuseUntilMs_ != 0 && SimNowMs() >= refuseUntilMs_) {
        refuseUntilMs_ = 0;
    }
    const bool refuse = refuse_ || refuseUntilMs_ != 0;
    if (refuse && listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    } else if (!refuse && listenFd_ < 0) {
        try {
            Open(port_);
        } catch (const std::exception& e) {
            // listenFd_ stays -1, so the next pass tries again; SetRefuse throws this text to its
            // caller.
            error_ = e.what();
        }
    }
    applied_ = requested_;
    changed_.notify_all();
}

void SimListener::Loop() {
    for (;;) {
        pollfd fds[3] = {{stopFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}, {-1, POLLIN, 0}};
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            // While refusing this is -1, which poll ignores.
            fds[2].fd = listenFd_;
            if (refuseUntilMs_ != 0) {
                // Sleeps only for what is left: a 5000 ms refusal woken after 1200 ms waits
                // another 3800.
                timeout = static_cast<int>(std::max<long long>(0, refuseUntilMs_ - SimNowMs()));
            }
        }
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
            break;
        }
        // The stop descriptor is not read, so it stays readable for others polling it.
        if (fds[0].revents != 0) {
            break;
        }
        if (fds[1].revents != 0) {
            Drain(wakePipe_[0]);
        }
        // Comes before Apply, which may close the socket that poll reported on.
        if (fds[2].revents != 0) {
            AcceptPending();
        }
        {
            std::lock_guard lock(mutex_);
            Apply();
        }
        callbacks_.Woke();
    }
    std::lock_guard lock(mutex_);
    // Frees callers still waiting in RequestChange, as no further Apply will run.
    running_ = false;
    changed_.notify_all();
}

void SimListener::AcceptPending() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;  // EAGAIN: nothing more waiting; other errors: try at the next wake
        }
        // The callback takes over the descriptor; nothing here closes it.
        callbacks_.Accepted(fd, AddressText(reinterpret_cast<sockaddr*>(&peer), size));
    }
}

}  // namespace kestrine::sim

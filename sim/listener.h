#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kestrine::sim {

// The listening socket and its accept thread. It can be told to refuse connections (the
// listener is closed, so connecting fails) and to listen again on the same port.
class SimListener {
  public:
    // Called on the accept thread: for each accepted socket (non-blocking, close-on-exec) with
    // the peer's numeric address, and once after every wake-up.
    struct Callbacks {
        std::function<void(int fd, std::string peer)> Accepted;
        std::function<void()> Woke;
    };

    explicit SimListener(std::string bindAddress) : bindAddress_(std::move(bindAddress)) {}
    ~SimListener();
    SimListener(const SimListener&) = delete;
    SimListener& operator=(const SimListener&) = delete;

    // Binds and listens (port 0: any free port) and starts the accept thread, which ends once
    // stopFd is readable. A refusal asked for before is applied at once. Returns the bound port.
    // Throws std::runtime_error with a clear text on failure.
    int Start(int port, int stopFd, Callbacks callbacks);
    // After stopFd has become readable: joins the accept thread and closes the socket.
    void Stop();
    int Port() const { return port_.load(); }

    // True closes the listener; false listens again on the same port. Throws
    // std::runtime_error when the port cannot be taken again.
    void SetRefuse(bool refuse);
    // Refuses for a while (0: until the server stops); returns once the listener is closed.
    void RefuseFor(int milliseconds);

  private:
    void Open(int port);
    void Loop();
    void AcceptPending();
    void Apply();  // with the lock held, on the accept thread
    void RequestChange(std::unique_lock<std::mutex>& lock);

    std::string bindAddress_;
    std::atomic<int> port_{0};
    int stopFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    Callbacks callbacks_;
    std::thread thread_;

    std::mutex mutex_;  // guards everything below
    int listenFd_ = -1;
    bool running_ = false;
    bool refuse_ = false;          // refuse until told otherwise
    long long refuseUntilMs_ = 0;  // a timed refusal ends then (steady clock); 0: none
    int requested_ = 0;            // changes asked for ...
    int applied_ = 0;              // ... and put in place by the accept thread
    std::string error_;
    std::condition_variable changed_;
};

// Steady-clock milliseconds, for deadlines.
long long SimNowMs();

}  // namespace kestrine::sim

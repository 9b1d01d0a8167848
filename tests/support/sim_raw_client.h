#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrine::test {

// Request bytes built the way the client sends them, written apart from the server's reader so
// a test of the reader does not check it against itself. Texts are bytes as they go on the wire.
struct RawParam {
    int Type = 0;
    std::string Value;
    std::vector<std::pair<std::string, std::string>> Mult;
};
std::string RawLPack(std::string_view s, int width = 3);
std::string RawSPack(std::string_view s);
std::string RawRpcRequest(std::string_view procedure, const std::vector<RawParam>& params = {},
                          std::string_view version = "0", int width = 3);
std::string RawConnectRequest(std::string_view address, std::string_view name);
std::string RawDisconnectRequest();

// One reply as read from the socket. Complete: the end byte arrived. Closed: the server closed
// the connection (before or after the reply). Segments and data are the wire bytes.
struct RawReply {
    bool Complete = false;
    bool Closed = false;
    std::string SecuritySegment, ApplicationSegment, Data;
};

// A plain blocking TCP client on loopback for talking to the server byte by byte.
class SimRawClient {
  public:
    // Connects; throws std::runtime_error naming the errno text when that fails.
    explicit SimRawClient(int port);
    ~SimRawClient();
    SimRawClient(const SimRawClient&) = delete;
    SimRawClient& operator=(const SimRawClient&) = delete;

    bool Send(std::string_view bytes);
    // Reads one reply, waiting at most timeoutMs in all.
    RawReply ReadReply(int timeoutMs = 5000);
    // Sends a request and reads its reply.
    RawReply Call(std::string_view request, int timeoutMs = 5000);
    // True when the server closes (or resets) the connection within timeoutMs; bytes that
    // arrive first are discarded.
    bool WaitClosed(int timeoutMs = 5000);
    void Close();

  private:
    bool Fill(long long deadlineMs);  // reads more into buffer_; false on close or time-out
    int fd_ = -1;
    bool closed_ = false;
    std::string buffer_;
};

// Tries to connect; returns the errno of a failed connect, 0 on success.
int RawConnectErrno(int port);

}  // namespace kestrine::test

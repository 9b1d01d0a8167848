#pragma once

#include "platform/sockets.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// Moves bytes over TCP sockets and nothing else: POSIX sockets, or Winsock 2 on Windows (started
// once, on the first socket). Every failure leaves a socket library code (the 10004..11004
// family of the error tables) as the thread's last socket error, so the session reports the same
// texts on every platform.
namespace kestrine {

#ifdef _WIN32
using TSocket = SOCKET;
inline constexpr TSocket kInvalidSocket = INVALID_SOCKET;
#else
using TSocket = int;
inline constexpr TSocket kInvalidSocket = -1;
#endif

// WSAETIMEDOUT: what a wait that ran past its deadline leaves as the last error.
inline constexpr int kSocketTimedOut = 10060;

// No value: wait without end.
using TDeadline = std::optional<std::chrono::steady_clock::time_point>;

int LastSocketError();
void SetLastSocketError(int code);

// errno and getaddrinfo results as socket library codes. An errno without a counterpart keeps
// its own number, so its text is that number.
int SocketErrorFromErrno(int err);
int SocketErrorFromAddrInfo(int result, int err);

// The canonical name of a name through the installed name resolver (getaddrinfo unless one is
// installed: stream, TCP, any family), or the name itself when none is given back.
bool ResolveCanonicalName(const std::string& name, std::string& canonical);

// An IPv6 TCP socket; never descriptor 0, which the broker reads as "no socket".
TSocket CreateStreamSocket6();
// V6ONLY off lets the IPv6 socket reach IPv4 servers.
bool SetV6Only(TSocket socket, bool on);

// Connects to every address of name:port (through the installed name resolver) in turn, IPv4 ones
// through their IPv6 form, until one answers or timeout passes in all; fills the local and remote
// addresses. A failed attempt leaves a fresh socket under the same descriptor for the next one.
bool ConnectByName(TSocket socket, const std::string& name, const std::string& port,
                   std::chrono::milliseconds timeout, sockaddr_storage& local,
                   sockaddr_storage& remote);

// The whole buffer, or false.
bool SendAll(TSocket socket, const char* data, std::size_t size, TDeadline deadline);

// The receive time-out a socket was given last, for reads that follow one another on it (one
// reply's): a read whose time-out is the same sets none. Unknown (-1) at first.
struct TReceiveTimeout {
    long long Microseconds = -1;
};

// One block of up to capacity bytes: the count, 0 when the server closed the connection (last
// error 0), -1 on a failure or when the deadline passed (last error 10060). With `last`, the
// socket's time-out is set only when it differs from the one set before.
long ReceiveBlock(TSocket socket, char* buffer, std::size_t capacity, TDeadline deadline,
                  TReceiveTimeout* last = nullptr);

// True when the other end has closed the connection or it has failed: a look at what waits,
// without waiting and without taking anything. An open connection with nothing or something
// to read is not closed.
bool ClosedByPeer(TSocket socket);

// Linger on with 0 seconds: close drops the connection at once.
bool SetLingerZero(TSocket socket);
void CloseSocket(TSocket socket);

// Nobody listens on the loopback port (127.0.0.1) yet: otherwise the broker would talk to
// whatever does, and hand it the user's codes. A connection still waiting out its close does
// not count, a listener does.
bool LoopbackPortFree(int port);
// The loopback port accepts a connection within timeout; the connection is closed at once.
bool LoopbackPortAccepts(int port, std::chrono::milliseconds timeout);

// The machine's host name, at most 255 characters.
bool LocalHostName(std::string& name);

}  // namespace kestrine

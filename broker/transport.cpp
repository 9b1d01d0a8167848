/*
 * Opens, connects, reads and writes IPv6 stream sockets for a broker session, and reports each
 * failure as a false or negative result plus a Winsock-style code kept per thread. Connecting
 * resolves a name, then tries its addresses in turn under one deadline that covers them all. Sends
 * wait in poll before each piece, while receives wait inside recv with the time left set as the
 * socket's own time-out, falling back to poll for a socket that does not block. A success leaves
 * the stored code as it was, so the code means something only right after a failure, on the same
 * thread. The loopback probes at the end stand apart and leave that code alone.
 */
#include "broker/transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "broker/address_text.h"
#include "broker/name_resolver.h"

namespace kestrine {

namespace {

// One value per thread, so a failure on one thread can't replace the code another is about to
// read.
thread_local int gLastSocketError = 0;

void Fail(int code) {
    gLastSocketError = code;
}
// Must run directly after the failed call, since any library call in between may change errno.
void FailErrno() {
    gLastSocketError = SocketErrorFromErrno(errno);
}

using Clock = std::chrono::steady_clock;

// Milliseconds poll may wait, rounded up so a wake-up is never before the deadline; -1 forever.
int PollTimeout(TDeadline deadline) {
    // Rounding up matters for the last fraction: 0.4 ms left becomes 1, where 0 would make the
    // caller's loop spin until the deadline. A wait too long for an int is cut to INT_MAX, and
    // WaitFor then polls again for the rest.
    if (!deadline) {
        return -1;
    }
    auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Waits until the socket is ready for events. False with the last error set when the deadline
// passes or poll fails.
bool WaitFor(TSocket socket, short events, TDeadline deadline) {
    for (;;) {
        pollfd p{socket, events, 0};
        int timeout = PollTimeout(deadline);
        int n = ::poll(&p, 1, timeout);
        if (n > 0) {
            // POLLNVAL means the descriptor is not open. A negative descriptor never gets this far
            // with an answer, because poll ignores it and would sleep out the whole wait; that is
            // why the public functions test for one first.
            if (p.revents & POLLNVAL) {
                Fail(10038);
                return false;
            }
            return true;  // readiness, an error or a hang-up: the next call reports which
        }
        if (n < 0) {
            // A signal cut the wait short. The next round works out the time left from the fixed
            // deadline, so repeated signals can't stretch the wait.
            if (errno == EINTR) {
                continue;
            }
            FailErrno();
            return false;
        }
        // Poll returning 0 is a time-out only once the deadline has really passed; after a wait
        // cut to INT_MAX milliseconds there is still time left and the loop goes on.
        if (deadline && Clock::now() >= *deadline) {
            Fail(kSocketTimedOut);
            return false;
        }
    }
}

// A closed handle reads as no socket, as poll reports it.
void FailReceive() {
    // EBADF would map to 10009 through SocketErrorFromErrno; receiving gives 10038 instead, the
    // same code WaitFor gives for a closed descriptor.
    if (errno == EBADF) {
        Fail(10038);
    } else {
        FailErrno();
    }
}

// How long a blocking receive may wait; zero waits without end. Rounded up to the microsecond,
// so the wake-up is never before the deadline.
bool SetReceiveTimeout(TSocket socket, Clock::duration left, TReceiveTimeout* last) {
    // Rounding up also keeps a short remainder from turning into 0, which the socket takes as no
    // limit: 300 ns left becomes 1 µs. Callers pass zero only when they mean to wait without end.
    const auto us = std::chrono::ceil<std::chrono::microseconds>(left).count();
    // Saves a system call when the value is unchanged, as on repeated reads without a deadline,
    // where it stays 0. The remembered value belongs to one socket, so last must not be carried
    // over to another.
    if (last != nullptr && last->Microseconds == us) {
        return true;
    }
    // Whole seconds and the remainder: 2,500,000 µs becomes 2 s and 500,000 µs.
    timeval limit{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) < 0) {
        FailReceive();
        if (last != nullptr) {
            // After a failure the socket's setting is unknown; -1 matches no real wait, so the
            // next call sets it again.
            last->Microseconds = -1;
        }
        return false;
    }
    if (last != nullptr) {
        last->Microseconds = us;
    }
    return true;
}

// The addresses of a name through the installed resolver; false with the lookup's socket code.
bool Resolve(const std::string& name, const std::string& port, bool canonical, TNameLookup& out) {
    out = CurrentNameResolver()(name, port, AF_UNSPEC, canonical);
    // The resolver's errno counts only when the status is EAI_SYSTEM; SocketErrorFromAddrInfo
    // ignores it otherwise.
    if (out.Status != 0) {
        Fail(SocketErrorFromAddrInfo(out.Status, out.Errno));
        return false;
    }
    return true;
}

bool SetBlocking(TSocket socket, bool blocking) {
    int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0) {
        FailErrno();
        return false;
    }
    // Changes the one flag and writes the others back as read, so further status flags of the
    // descriptor survive.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (::fcntl(socket, F_SETFL, flags) < 0) {
        FailErrno();
        return false;
    }
    return true;
}

// One connect attempt, bounded by the deadline.
bool ConnectOnce(TSocket socket, const sockaddr_in6& to, Clock::time_point deadline) {
    // A blocking connect would wait as long as the system likes; without blocking it returns at
    // once and the wait can be held to the deadline.
    if (!SetBlocking(socket, false)) {
        return false;
    }
    int rc = ::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // EINPROGRESS and EINTR both mean that the connection is still being set up in the background,
    // so neither is a failure, and connect must not be called again for it.
    if (rc < 0 && errno != EINPROGRESS && errno != EINTR) {
        FailErrno();
        return false;
    }
    if (rc < 0) {
        if (!WaitFor(socket, POLLOUT, deadline)) {
            return false;
        }
        // A refused connection also makes the socket ready, so readiness alone proves nothing;
        // SO_ERROR holds the outcome, 0 for connected.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) < 0) {
            FailErrno();
            return false;
        }
        if (err != 0) {
            Fail(SocketErrorFromErrno(err));
            return false;
        }
    }
    // ReceiveBlock relies on a blocking socket for its wait inside recv.
    return SetBlocking(socket, true);
}

// A fresh dual-stack socket under the same descriptor, for the next attempt.
bool Renew(TSocket socket) {
    // A socket whose connect failed can't be relied on for another try. With the caller holding 7
    // and the new socket at 9, dup2 closes the old 7 and makes 7 refer to the new socket; closing
    // 9 then leaves 7 open. The caller's handle stays valid, but options set on the old socket are
    // gone.
    TSocket fresh = CreateStreamSocket6();
    if (fresh == kInvalidSocket) {
        return false;
    }
    bool ok = SetV6Only(fresh, false);
    if (ok && ::dup2(fresh, socket) < 0) {
        FailErrno();
        ok = false;
    }
    ::close(fresh);
    return ok;
}

}  // namespace

int LastSocketError() {
    return gLastSocketError;
}
void SetLastSocketError(int code) {
    gLastSocketError = code;
}

// EWOULDBLOCK has no case of its own because on Linux it equals EAGAIN, and a second label with
// the same value would not compile. An errno without a case is returned unchanged, so a result
// below 10000 is a plain errno.
int SocketErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return 0;
        case EINTR:
            return 10004;
        case EBADF:
            return 10009;
        case EACCES:
        case EPERM:
            return 10013;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EMFILE:
        case ENFILE:
            return 10024;
        case EAGAIN:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EDESTADDRREQ:
            return 10039;
        case EMSGSIZE:
            return 10040;
        case EPROTOTYPE:
            return 10041;
        case ENOPROTOOPT:
            return 10042;
        case EPROTONOSUPPORT:
            return 10043;
        case ESOCKTNOSUPPORT:
            return 10044;
        case EOPNOTSUPP:
            return 10045;
        case EPFNOSUPPORT:
            return 10046;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ENETRESET:
            return 10052;
        case ECONNABORTED:
            return 10053;
        case ECONNRESET:
            return 10054;
        case ENOBUFS:
        case ENOMEM:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case ESHUTDOWN:
        case EPIPE:
            return 10058;
        case ETOOMANYREFS:
            return 10059;
        case ETIMEDOUT:
            return 10060;
        case ECONNREFUSED:
            return 10061;
        case ELOOP:
            return 10062;
        case ENAMETOOLONG:
            return 10063;
        case EHOSTDOWN:
            return 10064;
        case EHOSTUNREACH:
            return 10065;
        case ENOTEMPTY:
            return 10066;
        case EUSERS:
            return 10068;
        case EDQUOT:
            return 10069;
        case ESTALE:
            return 10070;
        case EREMOTE:
            return 10071;
        default:
            return err;
    }
}

// The err argument is read only for EAI_SYSTEM, where the lookup failed in a system call. The two
// guarded names are not defined by every netdb.h. An unknown result is reported like EAI_FAIL.
int SocketErrorFromAddrInfo(int result, int err) {
    switch (result) {
        case 0:
            return 0;
        case EAI_NONAME:
            return 11001;
        case EAI_AGAIN:
            return 11002;
        case EAI_FAIL:
            return 11003;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return 11004;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
            return 11004;
#endif
        case EAI_FAMILY:
            return 10047;
        case EAI_SOCKTYPE:
            return 10044;
        case EAI_SERVICE:
            return 10109;
        case EAI_MEMORY:
            return 10055;
        case EAI_BADFLAGS:
            return 10022;
        case EAI_SYSTEM:
            return SocketErrorFromErrno(err);
        default:
            return 11003;
    }
}

bool ResolveCanonicalName(const std::string& name, std::string& canonical) {
    TNameLookup found;
    if (!Resolve(name, "", true, found)) {
        return false;
    }
    // A lookup that succeeds without giving a canonical name yields the name asked for, so the
    // result is usable after every success.
    canonical = found.CanonicalName.empty() ? name : found.CanonicalName;
    return true;
}

TSocket CreateStreamSocket6() {
    TSocket s = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
        FailErrno();
        return kInvalidSocket;
    }
    // The system hands out the lowest free descriptor, so 0 comes back when standard input is
    // closed. It is duplicated to 3 or higher, and callers never receive 0 as a socket.
    if (s == 0) {
        TSocket moved = ::fcntl(s, F_DUPFD_CLOEXEC, 3);
        // Taken before the close, which may overwrite errno.
        int saved = errno;
        ::close(s);
        if (moved < 0) {
            Fail(SocketErrorFromErrno(saved));
            return kInvalidSocket;
        }
        s = moved;
    }
    return s;
}

// Off lets the IPv6 socket reach IPv4 addresses in their mapped form too; Renew turns it off for
// each replacement socket.
bool SetV6Only(TSocket socket, bool on) {
    int value = on ? 1 : 0;
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value) < 0) {
        FailErrno();
        return false;
    }
    return true;
}

bool ConnectByName(TSocket socket, const std::string& name, const std::string& port,
                   std::chrono::milliseconds timeout, sockaddr_storage& local,
                   sockaddr_storage& remote) {
    if (socket < 0) {
        Fail(10038);
        return false;
    }
    // The clock starts before the lookup, so its time counts: with a limit of 30 s and a lookup of
    // 5 s, 25 s remain for all attempts together. The lookup itself is not cut short by the
    // deadline.
    auto deadline = Clock::now() + timeout;
    TNameLookup found;
    if (!Resolve(name, port, false, found)) {
        return false;
    }
    bool first = true;
    for (const sockaddr_storage& a : found.Addresses) {
        sockaddr_in6 to;
        if (!Ipv6Form(a, to)) {
            continue;
        }
        // The first usable address is tried on the caller's own socket; each later one needs a
        // replacement. Addresses skipped above don't count as attempts.
        if (!first && !Renew(socket)) {
            return false;
        }
        first = false;
        if (!ConnectOnce(socket, to, deadline)) {
            if (LastSocketError() == kSocketTimedOut) {
                return false;  // the time-out covers all attempts
            }
            continue;
        }
        socklen_t len = sizeof local;
        if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &len) < 0) {
            FailErrno();
            return false;
        }
        len = sizeof remote;
        if (::getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &len) < 0) {
            FailErrno();
            return false;
        }
        return true;
    }
    // Still true when no address was tried, so no attempt has set a code. Otherwise the code of
    // the last failed attempt stands, which hides those of earlier addresses.
    if (first) {
        Fail(10047);  // no address the socket can reach
    }
    return false;
}

// Succeeds only when every byte has been handed to the system; a size of 0 succeeds at once. After
// a failure part of the data may already be on its way, and the count is not reported, so the same
// data can't simply be sent again on this connection.
bool SendAll(TSocket socket, const char* data, std::size_t size, TDeadline deadline) {
    if (socket < 0) {
        Fail(10038);
        return false;
    }
    std::size_t sent = 0;
    while (sent < size) {
        if (!WaitFor(socket, POLLOUT, deadline)) {
            return false;
        }
        // MSG_DONTWAIT makes send take what fits now and return, where a blocking send of a large
        // request could outlast the deadline. MSG_NOSIGNAL turns a write to a closed connection
        // into EPIPE instead of a signal that would end the process.
        ssize_t n = ::send(socket, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            FailErrno();
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns the number of bytes read, which may be less than capacity, 0 when the peer has closed,
// or -1 with the last error set. Capacity must be above 0, since an empty read would also return 0
// and look like a close.
long ReceiveBlock(TSocket socket, char* buffer, std::size_t capacity, TDeadline deadline,
                  TReceiveTimeout* last) {
    if (socket < 0) {
        Fail(10038);
        return -1;
    }
    // The wait happens inside the receive, with the time left as the socket's receive time-out:
    // a reader that waited in poll instead was measured to slow a streaming server down by about
    // a tenth. A socket that does not block is waited on by poll.
    for (;;) {
        int flags = 0;
        if (deadline) {
            const auto left = *deadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                flags = MSG_DONTWAIT;  // what is there already still counts
            } else if (!SetReceiveTimeout(socket, left, last)) {
                return -1;
            }
        } else if (!SetReceiveTimeout(socket, Clock::duration::zero(), last)) {
            return -1;
        }
        ssize_t n = ::recv(socket, buffer, capacity, flags);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Either the socket's time-out ran out or the socket does not block. Without waiting
            // allowed, this is the final time-out. Otherwise poll decides: it waits out any time
            // left, and if data arrived at the last moment the loop reads it.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (flags == MSG_DONTWAIT) {
                    Fail(kSocketTimedOut);
                    return -1;
                }
                if (!WaitFor(socket, POLLIN, deadline)) {
                    return -1;
                }
                continue;
            }
            FailReceive();
            return -1;
        }
        if (n == 0) {
            Fail(0);  // an orderly close is no socket error
        }
        return static_cast<long>(n);
    }
}

// Peeks at one byte without taking it, so a reply still to be read is not damaged. Waiting data
// gives false even if a close follows it, an idle open connection gives false through EAGAIN, and
// an error other than EINTR counts as closed.
bool ClosedByPeer(TSocket socket) {
    char byte = 0;
    for (;;) {
        const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0) {
            return n == 0;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

bool SetLingerZero(TSocket socket) {
    if (socket < 0) {
        Fail(10038);
        return false;
    }
    // On, with 0 seconds: a later close drops unsent data and resets the connection instead of
    // ending it in the normal order.
    linger l{1, 0};
    if (::setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof l) < 0) {
        FailErrno();
        return false;
    }
    return true;
}

void CloseSocket(TSocket socket) {
    if (socket >= 0) {
        ::close(socket);
    }
}

bool LocalHostName(std::string& name) {
    char buffer[256] = {};
    // One byte is held back because a name that is cut off need not be terminated; the zeroed last
    // byte ends it in any case.
    if (::gethostname(buffer, sizeof buffer - 1) < 0) {
        FailErrno();
        return false;
    }
    name = buffer;
    return true;
}

// The answer holds only for the moment of the test, as another process can take the port right
// after. If no socket can be made the port is reported free; a bind that fails for whatever reason
// reports it as taken.
bool LoopbackPortFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return true;
    }
    // As a listener binds it: a connection of an earlier tunnel still waiting out its close does
    // not count, a listener does.
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = LoopbackAddress(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

bool LoopbackPortAccepts(int port, std::chrono::milliseconds timeout) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address = LoopbackAddress(port);
    bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!accepted && errno == EINPROGRESS) {
        pollfd pending{fd, POLLOUT, 0};
        // A result of 0 means the time ran out and the port counts as not accepting. A refusal
        // also ends the wait, so SO_ERROR has to tell it from a connection.
        if (poll(&pending, 1, static_cast<int>(timeout.count())) == 1) {
            int error = 0;
            socklen_t size = sizeof error;
            accepted = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
    }
    ::close(fd);
    return accepted;
}

}  // namespace kestrine

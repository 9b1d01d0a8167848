#include "broker/transport.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "broker/address_text.h"
#include "broker/name_resolver.h"

// Winsock 2 gives the socket library codes itself, so its errors pass through unchanged. Waits
// are select calls: a blocking receive that runs into SO_RCVTIMEO leaves a Windows connection in
// an undefined state, so the time-out is never left to the receive.
namespace kestrine {

namespace {

thread_local int gLastSocketError = 0;

void Fail(int code) {
    gLastSocketError = code;
}
void FailWinsock() {
    gLastSocketError = ::WSAGetLastError();
}

// WSAStartup once for the process; its clean-up is left to the process's end.
bool WinsockStarted() {
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (result != 0) {
        Fail(result);
        return false;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

bool IsOpenSocket(TSocket socket) {
    return socket != kInvalidSocket && socket != 0;
}

// Waits until the socket can be read (or written, or has failed). False with the last error
// set when the deadline passes or select fails; a deadline already passed looks once.
bool WaitFor(TSocket socket, bool forWriting, TDeadline deadline) {
    for (;;) {
        fd_set ready;
        fd_set failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(socket, &ready);
        FD_SET(socket, &failed);
        timeval limit{};
        timeval* wait = nullptr;
        if (deadline) {
            auto left = std::max(*deadline - Clock::now(), Clock::duration::zero());
            const auto us = std::chrono::ceil<std::chrono::microseconds>(left).count();
            const auto seconds = std::min<long long>(us / 1000000, INT_MAX);
            limit.tv_sec = static_cast<long>(seconds);
            limit.tv_usec = static_cast<long>(us % 1000000);
            wait = &limit;
        }
        int n = ::select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed,
                         wait);
        if (n > 0) {
            return true;  // readiness or an error: the next call reports which
        }
        if (n == SOCKET_ERROR) {
            FailWinsock();
            return false;
        }
        if (deadline && Clock::now() >= *deadline) {
            Fail(kSocketTimedOut);
            return false;
        }
    }
}

bool Resolve(const std::string& name, const std::string& port, bool canonical, TNameLookup& out) {
    out = CurrentNameResolver()(name, port, AF_UNSPEC, canonical);
    if (out.Status != 0) {
        Fail(SocketErrorFromAddrInfo(out.Status, out.Errno));
        return false;
    }
    return true;
}

bool SetBlocking(TSocket socket, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    if (::ioctlsocket(socket, FIONBIO, &nonBlocking) == SOCKET_ERROR) {
        FailWinsock();
        return false;
    }
    return true;
}

// One connect attempt, bounded by the deadline. A failed attempt may be followed by another
// on the same socket, as Winsock allows, so there is no renewing it.
bool ConnectOnce(TSocket socket, const sockaddr_in6& to, Clock::time_point deadline) {
    if (!SetBlocking(socket, false)) {
        return false;
    }
    int rc = ::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (rc == SOCKET_ERROR) {
        const int err = ::WSAGetLastError();
        if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) {
            Fail(err);
            return false;
        }
        if (!WaitFor(socket, true, deadline)) {
            return false;
        }
        int pending = 0;
        int len = sizeof pending;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &len) ==
            SOCKET_ERROR) {
            FailWinsock();
            return false;
        }
        if (pending != 0) {
            Fail(pending);
            return false;
        }
    }
    return SetBlocking(socket, true);
}

}  // namespace

int LastSocketError() {
    return gLastSocketError;
}
void SetLastSocketError(int code) {
    gLastSocketError = code;
}

int SocketErrorFromErrno(int err) {
    return err;
}

int SocketErrorFromAddrInfo(int result, int err) {
    (void)err;
    // getaddrinfo's EAI_ codes are the socket library's own numbers here but one.
    return result == EAI_MEMORY ? WSAENOBUFS : result;
}

bool ResolveCanonicalName(const std::string& name, std::string& canonical) {
    if (!WinsockStarted()) {
        return false;
    }
    TNameLookup found;
    if (!Resolve(name, "", true, found)) {
        return false;
    }
    canonical = found.CanonicalName.empty() ? name : found.CanonicalName;
    return true;
}

TSocket CreateStreamSocket6() {
    if (!WinsockStarted()) {
        return kInvalidSocket;
    }
    // Not inherited by the children we start (the tunnel's).
    TSocket s = ::WSASocketW(AF_INET6, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        FailWinsock();
        return kInvalidSocket;
    }
    return s;
}

bool SetV6Only(TSocket socket, bool on) {
    DWORD value = on ? 1 : 0;
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&value),
                     sizeof value) == SOCKET_ERROR) {
        FailWinsock();
        return false;
    }
    return true;
}

bool ConnectByName(TSocket socket, const std::string& name, const std::string& port,
                   std::chrono::milliseconds timeout, sockaddr_storage& local,
                   sockaddr_storage& remote) {
    if (!IsOpenSocket(socket)) {
        Fail(WSAENOTSOCK);
        return false;
    }
    auto deadline = Clock::now() + timeout;
    TNameLookup found;
    if (!Resolve(name, port, false, found)) {
        return false;
    }
    bool tried = false;
    for (const sockaddr_storage& a : found.Addresses) {
        sockaddr_in6 to;
        if (!Ipv6Form(a, to)) {
            continue;
        }
        tried = true;
        if (!ConnectOnce(socket, to, deadline)) {
            if (LastSocketError() == kSocketTimedOut) {
                return false;  // the time-out covers all attempts
            }
            continue;
        }
        int len = sizeof local;
        if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &len) == SOCKET_ERROR) {
            FailWinsock();
            return false;
        }
        len = sizeof remote;
        if (::getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &len) == SOCKET_ERROR) {
            FailWinsock();
            return false;
        }
        return true;
    }
    if (!tried) {
        Fail(WSAEAFNOSUPPORT);  // no address the socket can reach
    }
    return false;
}

bool SendAll(TSocket socket, const char* data, std::size_t size, TDeadline deadline) {
    if (!IsOpenSocket(socket)) {
        Fail(WSAENOTSOCK);
        return false;
    }
    // Pieces no larger than a socket buffer, so a send after the wait hardly blocks.
    constexpr std::size_t kPiece = 64 * 1024;
    std::size_t sent = 0;
    while (sent < size) {
        if (!WaitFor(socket, true, deadline)) {
            return false;
        }
        const int piece = static_cast<int>(std::min(size - sent, kPiece));
        const int n = ::send(socket, data + sent, piece, 0);
        if (n == SOCKET_ERROR) {
            const int err = ::WSAGetLastError();
            if (err == WSAEWOULDBLOCK || err == WSAEINTR) {
                continue;
            }
            Fail(err);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

long ReceiveBlock(TSocket socket, char* buffer, std::size_t capacity, TDeadline deadline,
                  TReceiveTimeout* /*last: the wait is select's*/) {
    if (!IsOpenSocket(socket)) {
        Fail(WSAENOTSOCK);
        return -1;
    }
    for (;;) {
        if (deadline && !WaitFor(socket, false, deadline)) {
            return -1;
        }
        const int n =
            ::recv(socket, buffer, static_cast<int>(std::min<std::size_t>(capacity, INT_MAX)), 0);
        if (n == SOCKET_ERROR) {
            const int err = ::WSAGetLastError();
            if (err == WSAEWOULDBLOCK || err == WSAEINTR) {
                continue;
            }
            Fail(err);
            return -1;
        }
        if (n == 0) {
            Fail(0);  // an orderly close is no socket error
        }
        return n;
    }
}

bool ClosedByPeer(TSocket socket) {
    if (!IsOpenSocket(socket)) {
        return true;
    }
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket, &ready);
    timeval none{};
    const int n = ::select(0, &ready, nullptr, nullptr, &none);
    if (n == SOCKET_ERROR) {
        return true;
    }
    if (n == 0) {
        return false;  // nothing waits: still open
    }
    char byte = 0;
    const int got = ::recv(socket, &byte, 1, MSG_PEEK);
    return got <= 0;
}

bool SetLingerZero(TSocket socket) {
    if (!IsOpenSocket(socket)) {
        Fail(WSAENOTSOCK);
        return false;
    }
    linger l{1, 0};
    if (::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l) ==
        SOCKET_ERROR) {
        FailWinsock();
        return false;
    }
    return true;
}

void CloseSocket(TSocket socket) {
    if (IsOpenSocket(socket)) {
        ::closesocket(socket);
    }
}

bool LocalHostName(std::string& name) {
    if (!WinsockStarted()) {
        return false;
    }
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) == SOCKET_ERROR) {
        FailWinsock();
        return false;
    }
    name = buffer;
    return true;
}

bool LoopbackPortFree(int port) {
    if (!WinsockStarted()) {
        return true;
    }
    const TSocket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return true;
    }
    // Exclusive, as a listener binds it: SO_REUSEADDR would let this bind share a listener's port
    // on Windows.
    const BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    sockaddr_in address = LoopbackAddress(port);
    const bool free =
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != SOCKET_ERROR;
    ::closesocket(s);
    return free;
}

bool LoopbackPortAccepts(int port, std::chrono::milliseconds timeout) {
    if (!WinsockStarted()) {
        return false;
    }
    const TSocket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return false;
    }
    const int saved = LastSocketError();  // a probe leaves the broker's last error alone
    bool accepted = false;
    u_long nonBlocking = 1;
    sockaddr_in address = LoopbackAddress(port);
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != SOCKET_ERROR) {
        accepted = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!accepted && ::WSAGetLastError() == WSAEWOULDBLOCK &&
            WaitFor(s, true, Clock::now() + timeout)) {
            int error = 0;
            int size = sizeof error;
            accepted = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                                    &size) == 0 &&
                       error == 0;
        }
    }
    ::closesocket(s);
    SetLastSocketError(saved);
    return accepted;
}

}  // namespace kestrine

/*
 * Tests the socket layer on real loopback connections: creating a dual-stack socket, connecting by
 * name, sending, receiving up to a deadline, and the error codes left behind. Most tests open a
 * Listener and let Connected join a client socket to it, then drive one end with the transport
 * functions and the other with plain system calls. Results are read from the return value first
 * and then from LastSocketError, which a test often clears beforehand. Descriptors have one owner
 * at a time, so a test that closes the server end itself must mark it as closed.
 */
#include "broker/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <netdb.h>
#include <chrono>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "broker/address_text.h"
#include "broker/name_resolver.h"
#include "tests/support/loopback_resolver.h"
#include "tests/support/process_state_scope.h"

namespace kestrine {
namespace {

using namespace std::chrono_literals;

// A plain IPv4 listener on loopback, as an IPv4-only server would have.
class Listener {
  public:
    // The zeroed address leaves the port at 0, so the kernel picks a free one and tests running
    // side by side do not collide. getsockname then overwrites the address with the chosen port,
    // which arrives in network byte order.
    Listener() {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // bind is recorded and the test goes on.
        EXPECT_EQ(::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(FSocket, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
    }
    ~Listener() { Close(); }
    void Close() {
        // The -1 mark makes a second Close do nothing, so the destructor may follow an explicit
        // call.
        if (FSocket >= 0) {
            ::close(FSocket);
            FSocket = -1;
        }
    }
    // Blocks until a client is waiting. The caller owns the returned descriptor and must close it.
    int Accept() { return ::accept(FSocket, nullptr, nullptr); }
    int Port() const { return FPort; }

  private:
    int FSocket = -1;
    int FPort = 0;
};

// A dual-stack client socket connected to the listener, and the server's end of it.
struct Connected {
    // Connect and accept can run on one thread because the kernel finishes the handshake into the
    // listen queue before Accept is called.
    explicit Connected(Listener& listener) {
        Client = CreateStreamSocket6();
        EXPECT_NE(Client, kInvalidSocket);
        // Must come before the connect: an IPv6-only socket cannot reach the IPv4 listener through
        // a mapped address.
        EXPECT_TRUE(SetV6Only(Client, false));
        EXPECT_TRUE(
            ConnectByName(Client, "127.0.0.1", std::to_string(listener.Port()), 5s, Local, Remote))
            << LastSocketError();
        Server = listener.Accept();
    }
    ~Connected() {
        CloseSocket(Client);
        // A test that closed this end sets Server to -1. Closing the number twice could hit an
        // unrelated descriptor that has since received it.
        if (Server >= 0) {
            ::close(Server);
        }
    }
    TSocket Client = kInvalidSocket;
    int Server = -1;
    sockaddr_storage Local{};
    sockaddr_storage Remote{};
};

TEST(Transport, ReachesAnIpv4ServerThroughTheDualStackSocket) {
    Listener listener;
    Connected c(listener);
    EXPECT_EQ(c.Remote.ss_family, AF_INET6);
    EXPECT_EQ(AddressText(reinterpret_cast<sockaddr*>(&c.Remote)), "127.0.0.1");
    EXPECT_EQ(AddressText(reinterpret_cast<sockaddr*>(&c.Local)), "127.0.0.1");

    ASSERT_TRUE(SendAll(c.Client, "ping", 4, std::nullopt));
    char buffer[8] = {};
    ASSERT_EQ(::recv(c.Server, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    ASSERT_EQ(::send(c.Server, "pong", 4, 0), 4);
    EXPECT_EQ(ReceiveBlock(c.Client, buffer, sizeof buffer, std::chrono::steady_clock::now() + 5s),
              4);
}

TEST(Transport, NeverHandsOutDescriptorZero) {
    // With standard input closed the next descriptor is 0, which the broker reads as "none".
    int saved = ::dup(0);
    ::close(0);
    // The socket is made while 0 is the lowest free number. Standard input is put back before the
    // check, so a failure does not leave the later tests without it.
    TSocket s = CreateStreamSocket6();
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_GT(s, 0);
    CloseSocket(s);
}

TEST(Transport, RefusedConnectionIsCode10061) {
    int port;
    {
        // The inner scope closes the listener at its end, leaving a port number that was valid a
        // moment ago and has nobody listening.
        Listener gone;
        port = gone.Port();
    }
    TSocket s = CreateStreamSocket6();
    ASSERT_TRUE(SetV6Only(s, false));
    sockaddr_storage local{}, remote{};
    EXPECT_FALSE(ConnectByName(s, "127.0.0.1", std::to_string(port), 5s, local, remote));
    // The code follows Winsock numbering (WSAECONNREFUSED), not the errno value of the platform.
    EXPECT_EQ(LastSocketError(), 10061);
    CloseSocket(s);
}

TEST(Transport, UnknownHostIsAHostLookupCode) {
    test::LoopbackNames loopbackOnly;
    std::string canonical;
    EXPECT_FALSE(ResolveCanonicalName("no-such-host.invalid", canonical));
    // Winsock numbers its host lookup failures 11001 to 11004; any of them is accepted here.
    EXPECT_GE(LastSocketError(), 11001);
    EXPECT_LE(LastSocketError(), 11004);
}

// Names go through the installed resolver: a name only it knows reaches the server it names,
// every address it gives is tried in turn, and its canonical name is the one reported.
TEST(Transport, NamesGoThroughTheInstalledResolver) {
    test::ProcessStateScope freshProcess;
    Listener listener;
    std::vector<std::string> asked;
    // The lambda holds references to locals of this test, so it must not be called after the test
    // returns.
    SetNameResolver(
        [&](const std::string& name, const std::string& port, int family, bool canonical) {
            asked.push_back(name + "/" + port);
            TNameLookup lookup;
            if (name == "orvane.test") {
                // An address nobody listens on first, then the listener.
                lookup = test::LoopbackResolve("127.0.0.1", "1", family, canonical);
                TNameLookup real = test::LoopbackResolve("127.0.0.1", port, family, canonical);
                lookup.Addresses.push_back(real.Addresses.at(0));
                lookup.CanonicalName = canonical ? "server.orvane.test" : "";
            } else {
                lookup.Status = EAI_NONAME;
            }
            return lookup;
        });
    std::string canonical;
    EXPECT_TRUE(ResolveCanonicalName("orvane.test", canonical));
    EXPECT_EQ(canonical, "server.orvane.test");

    TSocket s = CreateStreamSocket6();
    ASSERT_TRUE(SetV6Only(s, false));
    sockaddr_storage local{}, remote{};
    EXPECT_TRUE(ConnectByName(s, "orvane.test", std::to_string(listener.Port()), 5s, local, remote))
        << LastSocketError();
    CloseSocket(s);
    // The exact list shows one lookup per call: the canonical name is asked for with an empty
    // port, the connection with the listener's port.
    EXPECT_EQ(asked, (std::vector<std::string>{"orvane.test/",
                                               "orvane.test/" + std::to_string(listener.Port())}));
}

// The system's resolver on names that never leave the machine.
TEST(Transport, SystemResolverTakesAddressTexts) {
    TNameLookup v4 = SystemResolve("127.0.0.1", "9200", AF_UNSPEC, true);
    ASSERT_EQ(v4.Status, 0);
    ASSERT_FALSE(v4.Addresses.empty());
    EXPECT_EQ(AddressText(reinterpret_cast<sockaddr*>(&v4.Addresses[0])), "127.0.0.1");
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&v4.Addresses[0])->sin_port), 9200);
    EXPECT_EQ(v4.CanonicalName, "127.0.0.1");
    TNameLookup v6only = SystemResolve("127.0.0.1", "", AF_INET6, false);
    // An IPv4 text has no IPv6 address unless mapping is asked for. The exact status differs
    // between systems, so only failure is checked.
    EXPECT_NE(v6only.Status, 0);
}

TEST(Transport, ReceiveEndsAtTheDeadline) {
    Listener listener;
    Connected c(listener);
    char buffer[8];
    auto start = std::chrono::steady_clock::now();
    // The lower bound proves the wait is not cut short; the upper one is loose so that a busy
    // machine does not fail the test.
    EXPECT_EQ(ReceiveBlock(c.Client, buffer, sizeof buffer, start + 200ms), -1);
    EXPECT_EQ(LastSocketError(), kSocketTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Bytes that come later are waited for, on a blocking socket and on one that does not block,
// with a deadline and without; a deadline already past still takes the bytes that are there.
TEST(Transport, ReceiveWaitsForBytesThatComeLater) {
    for (bool nonBlocking : {false, true}) {
        for (bool withDeadline : {false, true}) {
            SCOPED_TRACE(std::string(nonBlocking ? "non-blocking" : "blocking") +
                         (withDeadline ? ", deadline" : ", no deadline"));
            Listener listener;
            Connected c(listener);
            if (nonBlocking) {
                ::fcntl(c.Client, F_SETFL, ::fcntl(c.Client, F_GETFL) | O_NONBLOCK);
            }
            std::thread later([&] {
                std::this_thread::sleep_for(150ms);
                ::send(c.Server, "late", 4, MSG_NOSIGNAL);
            });
            char buffer[8];
            const auto start = std::chrono::steady_clock::now();
            const TDeadline deadline =
                withDeadline ? TDeadline(start + 5s) : TDeadline(std::nullopt);
            // Four bytes satisfy a buffer of eight: the call returns what has arrived and does not
            // wait to fill the block.
            EXPECT_EQ(ReceiveBlock(c.Client, buffer, sizeof buffer, deadline), 4);
            EXPECT_EQ(std::string(buffer, 4), "late");
            EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
            // The thread uses the connection by reference, so it must finish before the connection
            // is destroyed at the end of this pass.
            later.join();

            ::send(c.Server, "here", 4, MSG_NOSIGNAL);
            // Gives the bytes time to reach the client's queue, since the next read has no time
            // left to wait for them.
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(ReceiveBlock(c.Client, buffer, sizeof buffer,
                                   std::chrono::steady_clock::now() - 1s),
                      4);
            // Cleared so that the code checked below can only come from this read, which finds the
            // queue empty.
            SetLastSocketError(0);
            EXPECT_EQ(ReceiveBlock(c.Client, buffer, sizeof buffer,
                                   std::chrono::steady_clock::now() - 1s),
                      -1);
            EXPECT_EQ(LastSocketError(), kSocketTimedOut);
        }
    }
}

// Reads that follow one another with the same time-out set the socket's once; another time-out
// is set again, and one that does not block is never taken for one that does.
TEST(Transport, ReceiveSetsTheTimeOutOnlyWhenItChanges) {
    Listener listener;
    Connected c(listener);
    const auto socketTimeout = [&] {
        timeval t{};
        socklen_t size = sizeof t;
        ::getsockopt(c.Client, SOL_SOCKET, SO_RCVTIMEO, &t, &size);
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    char buffer[8];
    TReceiveTimeout last;
    ::send(c.Server, "a", 1, MSG_NOSIGNAL);
    EXPECT_EQ(ReceiveBlock(c.Client, buffer, sizeof buffer, std::nullopt, &last), 1);
    EXPECT_EQ(last.Microseconds, 0);

    // Another setter changed it behind `last`: a read with the same time-out leaves it.
    const timeval other{7, 0};
    ::setsockopt(c.Client, SOL_SOCKET, SO_RCVTIMEO, &other, sizeof other);
    ::send(c.Server, "b", 1, MSG_NOSIGNAL);
    EXPECT_EQ(ReceiveBlock(c.Client, buffer, sizeof buffer, std::nullopt, &last), 1);
    // Had the read set the time-out again, it would be 0 here; the 7 seconds survive because
    // `last` already records the same value.
    EXPECT_EQ(socketTimeout(), 7s);

    ::send(c.Server, "c", 1, MSG_NOSIGNAL);
    EXPECT_EQ(
        ReceiveBlock(c.Client, buffer, sizeof buffer, std::chrono::steady_clock::now() + 3s, &last),
        1);
    // The socket gets the time left until the deadline, slightly under 3 seconds by the time it is
    // computed, so a range is checked.
    EXPECT_GT(socketTimeout(), 2s);
    EXPECT_LE(socketTimeout(), 3s);
    EXPECT_GT(last.Microseconds, 2000000);

    // Without `last` it is set every time, as before.
    ::send(c.Server, "d", 1, MSG_NOSIGNAL);
    EXPECT_EQ(ReceiveBlock(c.Client, buffer, sizeof buffer, std::nullopt), 1);
    EXPECT_EQ(socketTimeout(), 0s);

    // The watch's ticks: the same time-out again and again, and still it ends each wait.
    last = TReceiveTimeout{};
    for (int k = 0; k < 3; ++k) {
        const auto start = std::chrono::steady_clock::now();
        SetLastSocketError(0);
        EXPECT_EQ(ReceiveBlock(c.Client, buffer, sizeof buffer, start + 100ms, &last), -1);
        EXPECT_EQ(LastSocketError(), kSocketTimedOut);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
}

TEST(Transport, ReceiveAfterTheServerClosedGivesNoData) {
    Listener listener;
    Connected c(listener);
    ::close(c.Server);
    c.Server = -1;
    char buffer[8];
    // An orderly close gives 0, which keeps it apart from the -1 of a time-out or an error.
    EXPECT_EQ(ReceiveBlock(c.Client, buffer, sizeof buffer, std::chrono::steady_clock::now() + 5s),
              0);
}

TEST(Transport, SendToAResetConnectionFails) {
    Listener listener;
    Connected c(listener);
    // Lingering for zero seconds makes close send a reset instead of an orderly end.
    linger l{1, 0};
    ::setsockopt(c.Server, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(c.Server);
    c.Server = -1;
    std::string block(65536, 'x');
    bool failed = false;
    // A send can succeed by merely filling the local buffer before the reset is noticed, so
    // sending is repeated until one fails.
    for (int i = 0; i < 50 && !failed; ++i) {
        failed =
            !SendAll(c.Client, block.data(), block.size(), std::chrono::steady_clock::now() + 2s);
    }
    ASSERT_TRUE(failed);
    EXPECT_TRUE(LastSocketError() == 10054 || LastSocketError() == 10058) << LastSocketError();
}

TEST(Transport, ClosedHandleIsNotASocket) {
    char buffer[4];
    SetLastSocketError(0);
    EXPECT_FALSE(SendAll(kInvalidSocket, "x", 1, std::nullopt));
    EXPECT_EQ(LastSocketError(), 10038);
    SetLastSocketError(0);
    EXPECT_EQ(ReceiveBlock(kInvalidSocket, buffer, sizeof buffer, std::nullopt), -1);
    EXPECT_EQ(LastSocketError(), 10038);
    // A handle that was a socket and is closed now.
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    // Nothing may open a descriptor between the close and the read, or the number would name a
    // live object again.
    ASSERT_GE(closed, 0);
    ::close(closed);
    SetLastSocketError(0);
    EXPECT_EQ(ReceiveBlock(closed, buffer, sizeof buffer, std::chrono::steady_clock::now() + 1s),
              -1);
    EXPECT_EQ(LastSocketError(), 10038);
}

}  // namespace
}  // namespace kestrine

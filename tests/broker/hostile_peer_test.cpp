// The session and the broker against servers that misbehave: a reply without end, a connection
// cut in the middle, a server that trickles or says nothing. Memory and time stay bounded, and a
// cancelled call leaves the broker usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "broker/call_watch.h"
#include "broker/carrowin.h"
#include "broker/errors.h"
#include "broker/registry.h"
#include "broker/session.h"
#include "tests/broker/broker_failure.h"
#include "tests/broker/hostile_peer.h"
#include "tests/broker/recording_user_interface.h"
#include "tests/broker/sim_broker_fixture.h"
#include "tests/support/process_state_scope.h"

namespace kestrine::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Mode = THostilePeer::Mode;

// Records every progress report; may cancel once enough lines have come.
class TRecordingWatch : public TCallWatch {
  public:
    void Progress(const TCallProgress& progress) override {
        Reports.push_back(progress);
        if (CancelAtLines > 0 && progress.Lines >= CancelAtLines) {
            Cancel();
        }
    }
    std::vector<TCallProgress> Reports;
    std::size_t CancelAtLines = 0;
};

class HostileSession : public ::testing::Test {
  protected:
    void TearDown() override { Winsock.NetworkDisconnect(Socket); }
    void Connect(const THostilePeer& peer) {
        Socket = Winsock.NetworkConnect("127.0.0.1", peer.Port());
        ASSERT_TRUE(Winsock.IsConnected());
    }
    std::string Call(int timeLimit = 30) {
        std::string security, application;
        return Winsock.tCall(Socket, "ZZ HOSTILE", "0", nullptr, security, application, timeLimit);
    }

    ProcessStateScope FreshProcess;
    TRecordingUserInterface Ui;
    TRecordingWatch Watch;
    TZNVWinsock Winsock;
    TSocket Socket = kInvalidSocket;
};

TEST_F(HostileSession, ReplyPastTheSizeLimitFails) {
    // Sizes count the reply's bytes before its end byte, segments included.
    struct Case {
        std::size_t Size;
        bool Fails;
    } cases[] = {{1000, false}, {1001, true}, {200000, true}};
    for (const Case& c : cases) {
        THostilePeer peer(Mode::Sized, c.Size);
        TZNVWinsock winsock;
        winsock.SetReplySizeLimit(1000);
        TSocket socket = winsock.NetworkConnect("127.0.0.1", peer.Port());
        std::string security, application;
        auto call = [&] {
            return winsock.tCall(socket, "ZZ HOSTILE", "0", nullptr, security, application, 30);
        };
        if (!c.Fails) {
            EXPECT_EQ(call(), std::string(c.Size - 2, 'x')) << c.Size;
        } else {
            EBrokerError e = Failure(call);
            EXPECT_EQ(e.Code, kErrReplyTooLarge) << c.Size;
            EXPECT_EQ(e.Action, "recv") << c.Size;
            EXPECT_NE(std::string(e.what()).find("reply size limit of 1000 bytes"),
                      std::string::npos)
                << e.what();
        }
        winsock.NetworkDisconnect(socket);
    }
}

TEST_F(HostileSession, EndlessReplyStopsAtTheLimitAndIsNotReadFurther) {
    THostilePeer peer(Mode::Endless);
    Winsock.SetReplySizeLimit(1 << 20);
    Connect(peer);
    auto start = Clock::now();
    EBrokerError e = Failure([&] { Call(); });
    EXPECT_EQ(e.Code, kErrReplyTooLarge);
    EXPECT_NE(std::string(e.what()).find("1048576 bytes (setting ReplySizeLimit)"),
              std::string::npos)
        << e.what();
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_TRUE(Winsock.ConnectionBroken());
    EXPECT_FALSE(Ui.Hourglass);

    // Nobody reads the stream any more: once the socket buffers are full the server is stuck.
    std::this_thread::sleep_for(300ms);
    const std::size_t sent = peer.HostileBytes();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(peer.HostileBytes(), sent);

    // The half-read stream can never be taken for the next reply.
    EBrokerError next = Failure([&] { Call(); });
    EXPECT_EQ(next.Action, "send");
    EXPECT_EQ(next.Code, 10057);

    start = Clock::now();
    Winsock.NetworkDisconnect(Socket);
    EXPECT_LT(Clock::now() - start, 200ms);
    EXPECT_FALSE(Winsock.IsConnected());
    EXPECT_EQ(peer.Goodbyes(), 0);
}

// Notes the most memory the reply buffer held each time bytes came in.
class TBufferWatch : public TCallWatch {
  public:
    explicit TBufferWatch(const TZNVWinsock& winsock) : FWinsock(winsock) {}
    void Progress(const TCallProgress&) override {
        Most = std::max(Most, FWinsock.ReplyBufferCapacity());
    }
    std::size_t Most = 0;

  private:
    const TZNVWinsock& FWinsock;
};

TEST_F(HostileSession, EndlessReplyHoldsNoMoreThanTheLimitAndOneRead) {
    // Reads take up to 1 MiB; a buffer grown by doubling alone reaches 8 MiB here.
    constexpr std::size_t kLimit = 6 << 20;
    constexpr std::size_t kOneRead = 1 << 20;
    THostilePeer peer(Mode::Endless);
    Winsock.SetReplySizeLimit(kLimit);
    Connect(peer);
    TBufferWatch watch(Winsock);
    Winsock.SetCallWatch(&watch);
    EBrokerError e = Failure([&] { Call(); });
    EXPECT_EQ(e.Code, kErrReplyTooLarge);
    EXPECT_GT(watch.Most, kLimit / 2);  // it did see the reply come in
    EXPECT_LE(watch.Most, kLimit + kOneRead);
    EXPECT_LT(Winsock.ReplyBufferCapacity(), 1024u);  // released with the connection
    Winsock.SetCallWatch(nullptr);
}

TEST_F(HostileSession, DisconnectAfterAFailureDoesNotWaitAnotherTimeLimit) {
    {
        // Cut in the middle: the connection is known broken, so no goodbye is sent.
        THostilePeer peer(Mode::Cut);
        Connect(peer);
        EBrokerError e = Failure([&] { Call(); });
        EXPECT_EQ(e.Action, "connection lost");
        auto start = Clock::now();
        Winsock.NetworkDisconnect(Socket);
        EXPECT_LT(Clock::now() - start, 200ms);
        EXPECT_EQ(peer.Goodbyes(), 0);
    }
    {
        // Timed out: the connection is as good as cut, so no goodbye either.
        THostilePeer peer(Mode::Silent);
        Connect(peer);
        auto start = Clock::now();
        EBrokerError e = Failure([&] { Call(1); });
        EXPECT_EQ(e.Code, 10060);
        EXPECT_GE(Clock::now() - start, 1s);
        start = Clock::now();
        Winsock.NetworkDisconnect(Socket);
        EXPECT_LT(Clock::now() - start, 200ms);
        EXPECT_FALSE(Winsock.IsConnected());
        EXPECT_EQ(peer.Goodbyes(), 0);
    }
}

TEST_F(HostileSession, WatchSeesBytesAndLinesAsTheyCome) {
    THostilePeer peer(Mode::Slow, 8);
    TRecordingWatch& watch = Watch;
    Winsock.SetCallWatch(&watch);
    Connect(peer);
    watch.Reports.clear();
    EXPECT_EQ(Call(),
              "line 0\r\nline 1\r\nline 2\r\nline 3\r\nline 4\r\nline 5\r\n"
              "line 6\r\nline 7\r\n");
    ASSERT_FALSE(watch.Reports.empty());
    for (std::size_t i = 1; i < watch.Reports.size(); ++i) {
        EXPECT_GE(watch.Reports[i].Bytes, watch.Reports[i - 1].Bytes);
        EXPECT_GE(watch.Reports[i].Lines, watch.Reports[i - 1].Lines);
    }
    EXPECT_EQ(watch.Reports.back().Lines, 8u);
    EXPECT_EQ(watch.Reports.back().Bytes, 2u + 8 * 8 + 1);
    // Lines came one by one, so some reports were made half-way.
    bool halfWay = false;
    for (const TCallProgress& p : watch.Reports) {
        halfWay = halfWay || (p.Lines > 0 && p.Lines < 8);
    }
    EXPECT_TRUE(halfWay);
}

TEST_F(HostileSession, CancelEndsAStalledOrTricklingCallWithinASecond) {
    {
        // From another thread, while the server says nothing: the watch still gets its ticks.
        THostilePeer peer(Mode::Silent);
        TRecordingWatch& watch = Watch;
        Winsock.SetCallWatch(&watch);
        Connect(peer);
        watch.Reports.clear();
        std::thread canceller([&] {
            std::this_thread::sleep_for(400ms);
            watch.Cancel();
        });
        auto start = Clock::now();
        EBrokerError e = Failure([&] { Call(60); });
        auto waited = Clock::now() - start;
        canceller.join();
        EXPECT_EQ(e.Code, kErrCallCancelled);
        EXPECT_EQ(e.Mnemonic, "The call was cancelled.");
        EXPECT_GE(waited, 400ms);
        EXPECT_LT(waited, 1400ms);
        EXPECT_GE(watch.Reports.size(), 2u);
        EXPECT_EQ(watch.Reports.front().Bytes, 0u);
        EXPECT_FALSE(watch.CancelRequested());  // spent on this call
        EXPECT_TRUE(Winsock.ConnectionBroken());
        EXPECT_FALSE(Ui.Hourglass);
        Winsock.NetworkDisconnect(Socket);
        EXPECT_EQ(peer.Goodbyes(), 0);
    }
    {
        // From the watch itself, while lines trickle in.
        THostilePeer peer(Mode::Slow, 1000);
        TRecordingWatch& watch = Watch;
        watch.Reports.clear();
        watch.CancelAtLines = 3;
        Winsock.SetCallWatch(&watch);
        Connect(peer);
        auto start = Clock::now();
        EBrokerError e = Failure([&] { Call(60); });
        EXPECT_EQ(e.Code, kErrCallCancelled);
        EXPECT_LT(Clock::now() - start, 2s);
    }
}

// ---- through the broker ---------------------------------------------------------------------

const char* const kBrokerKey = "Software\\Orvane\\Broker";

class HostileBroker : public SimBrokerTest {
  protected:
    HostileBroker() {
        SetSignOnStep([this](TCarrowin&) {
            ++SignOns;
            return true;
        });
    }
    int SignOns = 0;
};

TEST_F(HostileBroker, CancelledCallLeavesTheBrokerUsable) {
    THostilePeer peer(Mode::Silent);
    TRecordingWatch watch;
    TCarrowin& broker = NewBroker();
    broker.SetListenerPort(peer.Port());
    broker.SetCallWatch(&watch);
    broker.SetRemoteProcedure("ZZ HOSTILE");
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        watch.Cancel();
    });
    auto start = Clock::now();
    EBrokerError e = Failure([&] { broker.strCall(); });
    canceller.join();
    EXPECT_EQ(e.Code, kErrCallCancelled);
    EXPECT_LT(Clock::now() - start, 1300ms);
    EXPECT_FALSE(broker.Connected());

    // The next call connects and signs on again.
    peer.SetMode(Mode::Normal);
    broker.SetRemoteProcedure("ZZ HOSTILE");
    EXPECT_EQ(broker.strCall(), "1");
    EXPECT_EQ(peer.Connections(), 2);
    EXPECT_EQ(SignOns, 2);
    broker.SetConnected(false);
    broker.SetCallWatch(nullptr);
}

TEST_F(HostileBroker, ReplySizeLimitIsAMachineSetting) {
    EXPECT_EQ(NewBroker().ZNVWinsock().ReplySizeLimit(), kDefaultReplySizeLimit);
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, kBrokerKey, "ReplySizeLimit"),
              "1073741824");

    WriteRegistryString(RegistryRoot::LocalMachine, kBrokerKey, "ReplySizeLimit", "5000");
    THostilePeer peer(Mode::Sized, 6000);
    TCarrowin& broker = NewBroker();
    broker.SetListenerPort(peer.Port());
    broker.SetRemoteProcedure("ZZ HOSTILE");
    EBrokerError e = Failure([&] { broker.strCall(); });
    EXPECT_EQ(e.Code, kErrReplyTooLarge);
    EXPECT_NE(std::string(e.what()).find("5000 bytes"), std::string::npos) << e.what();
    EXPECT_FALSE(broker.Connected());
    peer.SetMode(Mode::Normal);
    broker.SetRemoteProcedure("ZZ HOSTILE");
    EXPECT_EQ(broker.strCall(), "1");
    broker.SetConnected(false);

    WriteRegistryString(RegistryRoot::LocalMachine, kBrokerKey, "ReplySizeLimit", "1 GiB");
    EXPECT_THROW(NewBroker(), EConvertError);
}

}  // namespace
}  // namespace kestrine::test

#include "broker/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "broker/errors.h"
#include "broker/params.h"
#include "broker/reply_reader.h"
#include "sim/sim_server.h"
#include "tests/broker/broker_failure.h"
#include "tests/broker/recording_user_interface.h"
#include "tests/support/loopback_resolver.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/sim_running.h"

namespace kestrine {
namespace {

using namespace std::chrono_literals;
using sim::SimFault;
using Kind = sim::SimFault::Kind;
using Clock = std::chrono::steady_clock;
using test::Failure;

// Asks the system whether the descriptor is still in use, as fcntl fails on a closed one. Zero
// counts as no socket. A number that has since been reused by another descriptor would read as
// open, so check soon after the close.
bool IsOpen(TSocket socket) {
    return socket > 0 && ::fcntl(socket, F_GETFD) != -1;
}

// A session against a fresh simulated server, recording what it asks of the user interface.
class Session : public ::testing::Test {
  protected:
    void TearDown() override { Winsock.NetworkDisconnect(Socket); }

    void Connect() {
        Socket = Winsock.NetworkConnect("127.0.0.1", Sim.Port());
        ASSERT_TRUE(Winsock.IsConnected());
    }

    // "ZZSIM ECHO" with one literal: the server answers "0^literal^" + value + CR LF.
    std::string Echo(const std::string& value, int timeLimit = 30) {
        // The parameter is sent as a literal, and the server names that type in its answer, which
        // is why the expected texts begin with "0^literal^".
        TParams params;
        params[0].SetPType(TParamType::literal);
        params[0].SetValue(value);
        std::string security, application;
        return Winsock.tCall(Socket, "ZZSIM ECHO", "0", &params, security, application, timeLimit);
    }

    // "ZZSIM BULK" parameters: lines order lines of width bytes each, plus CR LF.
    static void SetBulk(TParams& params, const std::string& lines, const std::string& width) {
        params[0].SetPType(TParamType::literal);
        params[0].SetValue(lines);
        params[1].SetPType(TParamType::literal);
        params[1].SetValue(width);
    }

    int Received(const std::string& procedure) {
        int n = 0;
        for (const sim::SimRequest& r : Sim->Requests()) {
            // The comparison adds 1 for a match and 0 otherwise. Requests that were sent again
            // count separately, which the retry tests depend on.
            n += r.Procedure == procedure;
        }
        return n;
    }

    test::ProcessStateScope FreshProcess;
    // Members are built in this order and destroyed in reverse, so the user interface is installed
    // before the server and connection exist and outlives both.
    test::TRecordingUserInterface Ui;
    test::RunningSim Sim;
    TZNVWinsock Winsock;
    TSocket Socket = kInvalidSocket;
};

TEST_F(Session, ConnectCallAndDisconnectOverIpv4) {
    Connect();
    // The IPv4 server is reached through the dual-stack socket.
    EXPECT_EQ(Winsock.IPprotocol(), 4);
    std::vector<sim::SimRequest> requests = Sim->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, "connect");
    ASSERT_EQ(requests[0].Params.size(), 3u);
    EXPECT_EQ(requests[0].Params[0].Value, "127.0.0.1");
    EXPECT_EQ(requests[0].Params[1].Value, "0");
    EXPECT_EQ(requests[0].Params[2].Value, "127.0.0.1");

    // Both strings start non-empty to show that a call clears them when the server sends no
    // security or application text.
    std::string security = "x", application = "x";
    TParams params;
    params[0].SetPType(TParamType::literal);
    params[0].SetValue("Grüße");
    std::string text = Winsock.tCall(Socket, "ZZSIM ECHO", "0", &params, security, application, 30);
    EXPECT_EQ(text, "0^literal^Grüße\r\n");
    EXPECT_EQ(security, "");
    EXPECT_EQ(application, "");

    Winsock.NetworkDisconnect(Socket);
    EXPECT_FALSE(Winsock.IsConnected());
    EXPECT_FALSE(IsOpen(Socket));
    EXPECT_EQ(Sim->Requests().back().Kind, "disconnect");
    EXPECT_FALSE(Ui.Hourglass);
}

TEST(SessionIpv6, ServerReachedOverIpv6) {
    sim::SimServer server(test::TestSimOptions("", "::1"));
    int port = 0;
    // Start throws where the machine has no IPv6 loopback, and the test is then skipped instead of
    // failing.
    try {
        port = server.Start();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    TZNVWinsock winsock;
    TSocket socket = winsock.NetworkConnect("::1", port);
    EXPECT_TRUE(winsock.IsConnected());
    EXPECT_EQ(winsock.IPprotocol(), 6);
    winsock.NetworkDisconnect(socket);

    // The address goes in full groups; a name with ":" gives way to the host name.
    std::vector<sim::SimRequest> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    ASSERT_EQ(requests[0].Params.size(), 3u);
    EXPECT_EQ(requests[0].Params[0].Value, "0000:0000:0000:0000:0000:0000:0000:0001");
    // Zero-filled, with one byte held back from gethostname, so the name stays terminated even if
    // it is cut off.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(requests[0].Params[2].Value, host);
}

TEST_F(Session, ReplyOfManyBlocksHasNoSizeLimit) {
    Connect();
    TParams params;
    SetBulk(params, "20000", "150");
    std::string security, application;
    std::string text = Winsock.tCall(Socket, "ZZSIM BULK", "0", &params, security, application, 30);
    EXPECT_GT(text.size(), 100u * 32767u);
    std::vector<std::string> lines = SplitResultLines(text);
    ASSERT_EQ(lines.size(), 20000u);
    // Counting the separators in the last line shows that the end of the reply arrived whole, not
    // just the right number of lines.
    EXPECT_EQ(std::count(lines.back().begin(), lines.back().end(), '^'), 20);
    // The connection is in step for the next call.
    EXPECT_EQ(Echo("next"), "0^literal^next\r\n");
}

TEST_F(Session, KeptTextIsReadIntoAgainAndConvertedOnlyWhenItHoldsHighBytes) {
    Connect();
    TParams bulk;
    // 4.3 MB: just past a doubling of the first 16 KiB read, where doubling would leave 8.4 MB.
    SetBulk(bulk, "28300", "150");
    std::string security, application;
    std::string text;
    // This form of tCall writes the reply into the caller's string, so one buffer can serve many
    // calls.
    Winsock.tCall(Socket, "ZZSIM BULK", "0", &bulk, security, application, 30, text);
    // A copy is needed because the next call overwrites text. The address and capacity taken below
    // then show whether that call allocated again.
    const std::string first = text;
    ASSERT_EQ(SplitResultLines(first).size(), 28300u);
    const char* memory = text.data();
    const std::size_t capacity = text.capacity();
    // For a reply of about 4.3 MB the limit works out at about 6.5 MB, so a buffer grown by
    // doubling to 8.4 MB would fail here.
    EXPECT_LE(capacity, first.size() * 3 / 2 + 32 * 1024);

    // The same reply again lands in the same memory, without growing it.
    Winsock.tCall(Socket, "ZZSIM BULK", "0", &bulk, security, application, 30, text);
    EXPECT_EQ(text, first);
    EXPECT_EQ(text.data(), memory);
    EXPECT_EQ(text.capacity(), capacity);

    // A reply with a byte above 127 is converted; a plain one after it is left as it came.
    TParams echo;
    echo[0].SetPType(TParamType::literal);
    echo[0].SetValue("Grüße");
    Winsock.tCall(Socket, "ZZSIM ECHO", "0", &echo, security, application, 30, text);
    EXPECT_EQ(text, "0^literal^Grüße\r\n");
    echo[0].SetValue("plain");
    Winsock.tCall(Socket, "ZZSIM ECHO", "0", &echo, security, application, 30, text);
    EXPECT_EQ(text, "0^literal^plain\r\n");
}

// Past kReplyPartSize the reply is gathered in parts and joined: the same text either way, and a
// kept string the size of the reply takes the same reply again in its own memory.
TEST_F(Session, ReplyPastAPartIsWholeAndAKeptStringTakesItAgain) {
    Connect();
    TParams bulk;
    SetBulk(bulk, "270000", "250");  // 68 MB
    std::string security, application;
    std::string kept;
    Winsock.tCall(Socket, "ZZSIM BULK", "0", &bulk, security, application, 120, kept);
    ASSERT_GT(kept.size(), kReplyPartSize);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 270000);
    const char* memory = kept.data();
    Winsock.tCall(Socket, "ZZSIM BULK", "0", &bulk, security, application, 120, kept);
    EXPECT_EQ(kept.data(), memory);
    const std::string fresh =
        Winsock.tCall(Socket, "ZZSIM BULK", "0", &bulk, security, application, 120);
    EXPECT_TRUE(fresh == kept);
    EXPECT_EQ(Echo("next"), "0^literal^next\r\n");
}

TEST_F(Session, RefusedConnection) {
    Sim->SetRefuseConnections(true);
    EBrokerError e = Failure([&] { Winsock.NetworkConnect("127.0.0.1", Sim.Port()); });
    // Error codes use Winsock numbering although the sockets are POSIX ones: a refused connection
    // is 10061, not the system's errno value.
    EXPECT_EQ(e.Code, 10061);
    EXPECT_EQ(e.Action, "WSAConnectByName");
    EXPECT_EQ(e.Mnemonic, "WSAECONNREFUSED - Connection refused.");
    EXPECT_STREQ(e.what(),
                 "Error encountered.\r\nFunction was: WSAConnectByName\r\n"
                 "Error was: WSAECONNREFUSED - Connection refused.");
    EXPECT_FALSE(Winsock.IsConnected());
    EXPECT_FALSE(Ui.Hourglass);
}

TEST_F(Session, UnknownServerName) {
    test::LoopbackNames loopbackOnly;
    EBrokerError e = Failure([&] { Winsock.NetworkConnect("no-such-host.invalid", 9200); });
    EXPECT_EQ(e.Action, "getaddrinfo (Server)");
    // 11001 to 11004 are Winsock's host lookup errors. Which of them comes back depends on how the
    // resolver reports the failure, so any one is accepted.
    EXPECT_GE(e.Code, 11001);
    EXPECT_LE(e.Code, 11004);
}

TEST_F(Session, ConnectionLostAnswerLeavesTheSessionClosed) {
    // The fault is planted for two connects: NetStart uses up the first and NetworkConnect below
    // the second.
    Sim->SetFault("TCPConnect", SimFault{Kind::ConnectAnswer, 2, "(connection lost)", 0});
    TSocket started = kInvalidSocket;
    // NetStart reports this answer as a return code and does not throw.
    EXPECT_EQ(Winsock.NetStart("127.0.0.1", Sim.Port(), started), 10002);
    EXPECT_FALSE(IsOpen(started));

    // With the same answer NetworkConnect also returns normally, so a caller must check
    // IsConnected to learn that there is no session.
    Socket = Winsock.NetworkConnect("127.0.0.1", Sim.Port());
    EXPECT_FALSE(Winsock.IsConnected());
    EXPECT_FALSE(IsOpen(Socket));
    // The first call on it fails with a socket error, and never reaches whatever else opens
    // under the old descriptor number.
    std::string security, application;
    // 10038 is Winsock's "not a socket". The count of 0 below confirms that the request never
    // reached the server.
    EBrokerError e = Failure(
        [&] { Winsock.tCall(Socket, "ZNV IM HERE", "0", nullptr, security, application, 30); });
    EXPECT_EQ(e.Action, "send");
    EXPECT_EQ(e.Code, 10038);
    EXPECT_EQ(Received("ZNV IM HERE"), 0);
}

TEST_F(Session, OtherConnectAnswerFailsTheStart) {
    // Any text other than "(connection lost)" in the test above takes another path here:
    // NetworkConnect throws 20002 and names NetCall as the action, not the server's text.
    Sim->SetFault("TCPConnect", SimFault{Kind::ConnectAnswer, 1, "go away", 0});
    EBrokerError e = Failure([&] { Winsock.NetworkConnect("127.0.0.1", Sim.Port()); });
    EXPECT_EQ(e.Code, 20002);
    EXPECT_EQ(e.Action, "NetCall");
    EXPECT_EQ(e.Mnemonic, "M Error - Use ^QPLE");
    EXPECT_FALSE(Winsock.IsConnected());
    EXPECT_FALSE(Ui.Hourglass);
}

TEST_F(Session, IncompleteReadsAreSentAgainUpToFourTimes) {
    Connect();
    // Three incomplete reads followed by one good one make four sends, the most that a single call
    // makes.
    Sim->SetFault("ZZSIM ECHO", SimFault{Kind::U411, 3, "", 0});
    EXPECT_EQ(Echo("third time lucky"), "0^literal^third time lucky\r\n");
    EXPECT_EQ(Received("ZZSIM ECHO"), 4);

    // Clears the earlier four requests so that the count below covers the second call alone.
    Sim->ClearRequests();
    // Four faults use up all four sends, so the call fails without a fifth. The fault is then
    // spent, and the next Echo succeeds on the same connection.
    Sim->SetFault("ZZSIM ECHO", SimFault{Kind::U411, 4, "", 0});
    EBrokerError e = Failure([&] { Echo("never read"); });
    EXPECT_EQ(e.Code, 20008);
    EXPECT_EQ(e.Action, "Repeated Incomplete Reads on the server");
    EXPECT_EQ(e.Mnemonic, "Server unable to read input data correctly.");
    EXPECT_EQ(Received("ZZSIM ECHO"), 4);
    EXPECT_EQ(Echo("after"), "0^literal^after\r\n");
}

TEST_F(Session, ServerMErrorBecomesTheAction) {
    Connect();
    // The server's own error text replaces the function name in the message, while the code stays
    // 20002 and the mnemonic is the general one.
    Sim->SetFault("ZZSIM ECHO", SimFault{Kind::MError, 1, "<UNDEFINED>ECHO+3^ZZSIM", 0});
    EBrokerError e = Failure([&] { Echo("x"); });
    EXPECT_EQ(e.Code, 20002);
    EXPECT_EQ(e.Action, "<UNDEFINED>ECHO+3^ZZSIM");
    EXPECT_STREQ(e.what(),
                 "Error encountered.\r\nFunction was: <UNDEFINED>ECHO+3^ZZSIM\r\n"
                 "Error was: M Error - Use ^QPLE");
}

TEST_F(Session, SecuritySegmentReachesTheCaller) {
    Connect();
    // A security text does not throw. The call returns an empty reply, so a caller has to look at
    // the security string to notice the refusal.
    Sim->SetFault("ZZSIM ECHO", SimFault{Kind::SecuritySegment, 1, "Not authorised", 0});
    std::string security, application;
    std::string text = Winsock.tCall(Socket, "ZZSIM ECHO", "0", nullptr, security, application, 30);
    EXPECT_EQ(security, "Not authorised");
    EXPECT_EQ(Winsock.SecuritySegment(), "Not authorised");
    EXPECT_EQ(text, "");
}

TEST_F(Session, ServerClosingMidReplyIsConnectionLost) {
    Connect();
    Sim->SetFault("ZZSIM ECHO", SimFault{Kind::CloseMidReply, 1, "", 0});
    EBrokerError e = Failure([&] { Echo("cut short"); });
    EXPECT_EQ(e.Action, "connection lost");
    // The connection is gone, so no late reply can follow and nothing is marked for discarding.
    EXPECT_FALSE(Winsock.xFlush());
    EXPECT_FALSE(Ui.Hourglass);
}

// A reply that comes after its call's limit would be read as the answer to the next request:
// the connection is given up at the time-out, and whatever comes on it is never read.
TEST_F(Session, TimedOutCallBreaksTheConnection) {
    const struct {
        const char* Name;
        Kind Fault;
    } cases[] = {{"late reply", Kind::Delay}, {"no reply", Kind::NeverAnswer}};
    for (const auto& c : cases) {
        Connect();
        Sim->SetFault("ZZSIM ECHO", SimFault{c.Fault, 1, "", 1600});
        auto start = Clock::now();
        EBrokerError e = Failure([&] { Echo("late", 1); });
        auto waited = Clock::now() - start;
        EXPECT_EQ(e.Code, 10060) << c.Name;
        EXPECT_EQ(e.Action, "recv") << c.Name;
        EXPECT_EQ(e.Mnemonic, "WSAETIMEDOUT - Connection timed out.") << c.Name;
        EXPECT_GE(waited, 1s) << c.Name;
        EXPECT_LT(waited, 1500ms) << c.Name;  // the limit ended the wait, not the reply
        EXPECT_TRUE(Winsock.ConnectionBroken()) << c.Name;
        EXPECT_FALSE(Winsock.xFlush()) << c.Name;
        EXPECT_EQ(Winsock.LastTimeLimit(), 1) << c.Name;

        // The next call fails at once and never reads the late reply as its own.
        std::this_thread::sleep_for(700ms);
        start = Clock::now();
        e = Failure([&] { Echo("on time"); });
        EXPECT_EQ(e.Code, 10057) << c.Name;
        EXPECT_LT(Clock::now() - start, 500ms) << c.Name;
        EXPECT_EQ(Received("ZZSIM ECHO"), 1) << c.Name;

        // Nobody to say goodbye to.
        start = Clock::now();
        Winsock.NetworkDisconnect(Socket);
        EXPECT_LT(Clock::now() - start, 500ms) << c.Name;
        EXPECT_FALSE(Winsock.IsConnected()) << c.Name;
        EXPECT_FALSE(IsOpen(Socket)) << c.Name;
        EXPECT_EQ(Received("#BYE#"), 0) << c.Name;
        Sim->ClearRequests();
    }
}

TEST_F(Session, DisconnectSwallowsFailures) {
    Connect();
    // With the server stopped there is nobody to say goodbye to. The disconnect must still close
    // the socket and must not throw.
    Sim->Stop();
    Winsock.NetworkDisconnect(Socket);
    EXPECT_FALSE(Winsock.IsConnected());
    EXPECT_FALSE(IsOpen(Socket));
}

TEST_F(Session, HourglassRules) {
    Connect();
    // One pair for the whole connect: the cursor does not flicker for separate steps inside it.
    EXPECT_EQ(Ui.Log, (std::vector<std::string>{"hourglass", "restore"}));
    Ui.Log.clear();
    Echo("x");
    EXPECT_EQ(Ui.Log, (std::vector<std::string>{"hourglass", "restore"}));

    // The keep-alive leaves the cursor alone; so does a call under an outer hourglass.
    Ui.Log.clear();
    std::string security, application;
    Winsock.tCall(Socket, "ZNV IM HERE", "0", nullptr, security, application, 30);
    EXPECT_TRUE(Ui.Log.empty());
    Ui.ShowHourglass();
    // Cleared after ShowHourglass because that call logs an entry itself, which would hide whether
    // Echo added any.
    Ui.Log.clear();
    Echo("x");
    EXPECT_TRUE(Ui.Log.empty());
    EXPECT_TRUE(Ui.Hourglass);

    // A failure puts the default cursor back.
    Sim->SetFault("ZZSIM ECHO", SimFault{Kind::MError, 1, "err", 0});
    // The hourglass raised by the test above is still up here, so a failure takes down an outer
    // one too, not only one that the call put up itself.
    Failure([&] { Echo("x"); });
    EXPECT_FALSE(Ui.Hourglass);
}

TEST(NetError, CodeRule) {
    struct Case {
        const char* Name;
        int Type;
        bool Pending;
        int Limit;
        std::chrono::seconds Ago;
        int LastError;
        int Code;
        bool Flush;
        bool Broken;
    } cases[] = {
        {"given type", 20002, true, 1, 5s, 10054, 20002, false, false},
        {"unknown code", 12345, false, 0, 0s, 0, 12345, false, false},
        {"pending past its limit", 0, true, 1, 5s, 10054, 10060, false, true},
        {"pending within its limit", 0, true, 30, 0s, 10054, 10054, false, true},
        {"not pending", 0, false, 1, 5s, 10054, 10054, false, true},
        {"no limit", 0, true, 0, 5s, 10053, 10053, false, true},
        {"interrupted", 0, false, 30, 0s, 10004, 10004, true, false},
        {"socket timed out", 0, false, 30, 0s, 10060, 10060, false, true},
        {"nothing recorded", 0, false, 30, 0s, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        TZNVWinsock winsock;
        CallState().CallPending = c.Pending;
        CallState().TimeLimit = c.Limit;
        CallState().CallStart = Clock::now() - c.Ago;
        SetLastSocketError(c.LastError);
        EBrokerError e = Failure([&] { winsock.NetError("probe", c.Type); });
        EXPECT_EQ(e.Code, c.Code) << c.Name;
        EXPECT_EQ(e.Action, "probe") << c.Name;
        EXPECT_EQ(e.Mnemonic, ErrorCodeText(c.Code)) << c.Name;
        EXPECT_EQ(winsock.xFlush(), c.Flush) << c.Name;
        EXPECT_EQ(winsock.ConnectionBroken(), c.Broken) << c.Name;
    }
    CallState() = TCallState{};
    TZNVWinsock winsock;
    EBrokerError e = Failure([&] { winsock.NetError("probe", 12345); });
    EXPECT_EQ(e.Mnemonic, "12345");
    e = Failure([&] { winsock.NetError("", 0); });
    EXPECT_EQ(e.Mnemonic, "No error code returned");
}

TEST(SessionPacket, ReadsOneLengthPrefixedSegment) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The pieces are separate literals because a hex escape takes in every hex digit after it:
    // "\x03abc" would be one oversized escape. Each segment is a length byte followed by that many
    // bytes, and the second one is empty.
    const char bytes[] =
        "\x03"
        "abc"
        "\x00"
        "\x02"
        "\xE9"
        "t";
    // The size comes from the array, less the terminator, because the data contains a zero byte
    // that would stop a string length short.
    ASSERT_EQ(::write(pair[1], bytes, sizeof bytes - 1), static_cast<ssize_t>(sizeof bytes - 1));
    TZNVWinsock winsock;
    EXPECT_EQ(winsock.GetServerPacket(pair[0]), "abc");
    EXPECT_EQ(winsock.GetServerPacket(pair[0]), "");
    // The length counts bytes on the wire: two here, although the converted text takes three
    // because E9 becomes a two-byte character.
    EXPECT_EQ(winsock.GetServerPacket(pair[0]), "ét");
    ::close(pair[1]);
    // With the other end closed, the read for the next length byte finds the end of the stream,
    // which becomes an error and not an empty segment.
    EBrokerError e = Failure([&] { winsock.GetServerPacket(pair[0]); });
    EXPECT_EQ(e.Action, "connection lost");
    ::close(pair[0]);
}

}  // namespace
}  // namespace kestrine

/*
 * Runs the simulated server inside the test process and sends it prepared request bytes through
 * its port. Each test owns a RunningSim, whose arrow operator reaches the server to register
 * procedures, set faults or read the request log, while SimRawClient plays the other end of the
 * connection. A fault changes how the server answers a named procedure, usually for a set number
 * of calls, so most fault tests call once more afterwards to see the normal answer return. The log
 * from Requests() is shared by all connections of one server, and several tests check its size and
 * order. The last test looks at the database underneath, including after the server has closed it.
 */
#include "sim/sim_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "sim/builtin_procedures.h"
#include "tests/support/sim_raw_client.h"
#include "tests/support/sim_running.h"

namespace kestrine::sim {
namespace {

using test::RawConnectRequest;
using test::RawDisconnectRequest;
using test::RawParam;
using test::RawReply;
using test::RawRpcRequest;
using test::RunningSim;
using test::SimRawClient;

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so a check for at least 600 passes only when all 600 have
// gone by.
long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Type code 0 is what the echo procedure reports as "literal".
RawParam Lit(std::string value) {
    return RawParam{0, std::move(value), {}};
}

// The check on Complete is not fatal, so the data is still returned and the caller's own
// comparison can show what arrived.
std::string Echo(SimRawClient& client, const std::vector<RawParam>& params) {
    const RawReply reply = client.Call(RawRpcRequest("ZZSIM ECHO", params));
    EXPECT_TRUE(reply.Complete);
    return reply.Data;
}

// Walks one connection from start to end, then checks that the log kept the same three requests in
// order.
TEST(SimServer, ConnectCallAndDisconnect) {
    RunningSim sim;
    SimRawClient client(sim.Port());

    RawReply reply = client.Call(RawConnectRequest("10.1.2.3", "WS01"));
    ASSERT_TRUE(reply.Complete);
    EXPECT_EQ(reply.SecuritySegment, "");
    EXPECT_EQ(reply.ApplicationSegment, "");
    EXPECT_EQ(reply.Data, "accept");

    reply = client.Call(RawRpcRequest("ZNV IM HERE", {}, "1.106"));
    EXPECT_TRUE(reply.Complete);
    EXPECT_EQ(reply.Data, "1");

    reply = client.Call(RawDisconnectRequest());
    EXPECT_TRUE(reply.Complete);
    EXPECT_EQ(reply.Data, "");
    // A disconnect is answered first, with empty data, and the server then closes the connection.
    EXPECT_TRUE(client.WaitClosed());

    const auto requests = sim->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Kind, "connect");
    ASSERT_EQ(requests[0].Params.size(), 3u);
    EXPECT_EQ(requests[0].Params[0].Value, "10.1.2.3");
    EXPECT_EQ(requests[0].Params[2].Value, "WS01");
    EXPECT_EQ(requests[1].Kind, "rpc");
    EXPECT_EQ(requests[1].Procedure, "ZNV IM HERE");
    EXPECT_EQ(requests[1].Version, "1.106");
    EXPECT_TRUE(requests[1].Params.empty());
    // The log keeps the request as it came over the wire, so it must equal what the same builder
    // makes from the same arguments.
    EXPECT_EQ(requests[1].RawBytes, RawRpcRequest("ZNV IM HERE", {}, "1.106"));
    EXPECT_EQ(requests[2].Kind, "disconnect");
    EXPECT_EQ(requests[0].ConnectionId, requests[2].ConnectionId);
}

// Echo writes one line for each parameter: index, type, then the content. Sending every type code
// from 0 to 5 shows that each is told apart and that nothing is lost on the way.
TEST(SimServer, EchoShowsExactlyWhatArrived) {
    RunningSim sim;
    SimRawClient client(sim.Port());
    const std::vector<RawParam> params = {
        Lit("a^b=c\\d"),
        RawParam{1, "^TMP(1)", {}},
        RawParam{2, "", {{"A", "\x01"}, {"B", "two"}}},
        RawParam{3, "", {{"0", "x"}}},
        RawParam{4, "", {}},
        RawParam{5, "l1\r\nl2", {}},
        Lit("caf\xE9"),
    };
    // Characters that would blur the line format are written as a backslash, x and two hex digits:
    // the caret of a^b becomes \x5E, the equals sign \x3D, and the backslash itself \x5C. Line
    // breaks and other control characters are treated the same way, while the byte E9 returns
    // unchanged.
    EXPECT_EQ(Echo(client, params),
              "0^literal^a\\x5Eb\\x3Dc\\x5Cd\r\n"
              "1^reference^\\x5ETMP(1)\r\n"
              "2^list^A=\\x01^B=two\r\n"
              "3^global^0=x\r\n"
              "4^empty\r\n"
              "5^stream^l1\\x0D\\x0Al2\r\n"
              "6^literal^caf\xE9\r\n");
    const auto requests = sim->Requests();
    // No connect request was sent, so a procedure call is served without one and is the only entry
    // in the log.
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].Params.size(), params.size());
    // The log holds the decoded value, one byte of 01, and not the escaped form that echo prints.
    EXPECT_EQ(requests[0].Params[2].Mult.at(0).second, "\x01");
    EXPECT_EQ(requests[0].Params[6].Value, "caf\u00E9");  // recorded as UTF-8
}

// Three kinds of failure, an unknown name, an exception in a handler and a bad argument, give the
// same shape of reply: the byte 18 followed by the message.
TEST(SimServer, UnknownProcedureAndThrowingHandlerGiveMErrors) {
    RunningSim sim;
    // The text of the exception becomes the text of the error reply.
    sim->RegisterProcedure("ZZT THROWS", [](SimConnection&, const SimRequest&) -> SimReply {
        throw std::runtime_error("handler broke");
    });
    SimRawClient client(sim.Port());
    EXPECT_EQ(client.Call(RawRpcRequest("NO SUCH RPC")).Data,
              "\x18Remote procedure 'NO SUCH RPC' not found");
    EXPECT_EQ(client.Call(RawRpcRequest("ZZT THROWS")).Data, "\x18handler broke");
    EXPECT_EQ(client.Call(RawRpcRequest("ZZSIM BULK", {Lit("x"), Lit("1")})).Data,
              "\x18ZZSIM BULK: lines 'x' is not a number");
    // The connection still serves.
    EXPECT_EQ(client.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
}

// The end byte cannot travel inside data: request text that a reply repeats, or a handler's own
// text, must not end the reply early and put the connection out of step.
TEST(SimServer, EndByteInReplyTextDoesNotCutTheReply) {
    RunningSim sim;
    // Sends its data in pieces, to show that the replacement also covers text that a handler
    // produces bit by bit.
    sim->RegisterProcedure("ZZT STREAM", [](SimConnection&, const SimRequest&) {
        SimReply reply;
        // The server calls the source after the handler has returned, so the counter has to be
        // owned by the lambda and not live on the handler's stack.
        auto chunks = std::make_shared<int>(0);
        reply.DataSource = [chunks](std::string& next) {
            next = "a\x04z";
            // True asks for another call. The first call counts to 1 and returns true, the second
            // counts to 2 and returns false, yet its piece is still sent: hence "a?z" twice.
            return ++*chunks < 2;
        };
        return reply;
    });
    SimRawClient client(sim.Port());
    EXPECT_EQ(client.Call(RawRpcRequest("NO\x04RPC")).Data,
              "\x18Remote procedure 'NO?RPC' not found");
    EXPECT_EQ(client.Call(RawRpcRequest("ZZSIM BULK", {Lit("\x04"), Lit("1")})).Data,
              "\x18ZZSIM BULK: lines '?' is not a number");
    EXPECT_EQ(client.Call(RawRpcRequest("ZZT STREAM")).Data, "a?za?z");
    // An ordinary answer here shows that the connection is still in step: leftover bytes of an
    // earlier reply would be read in its place.
    EXPECT_EQ(client.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
}

// Handlers write UTF-8 and the wire carries one byte per character, so the test picks one letter,
// one symbol and one character that the code page lacks.
TEST(SimServer, ReplyTextGoesOutAsWindows1252) {
    RunningSim sim;
    sim->RegisterProcedure("ZZT TEXT", [](SimConnection&, const SimRequest&) {
        SimReply reply;
        reply.SecuritySegment = std::string(300, 's');
        reply.Data = "\u00E9\u20AC\u4E2D";
        return reply;
    });
    SimRawClient client(sim.Port());
    const RawReply reply = client.Call(RawRpcRequest("ZZT TEXT"));
    ASSERT_TRUE(reply.Complete);
    // A segment is cut at 255 bytes: of the 300 sent, the last 45 are dropped and the reply still
    // arrives complete.
    EXPECT_EQ(reply.SecuritySegment, std::string(255, 's'));
    // In Windows-1252 the e with acute is E9 and the euro sign is 80. The Chinese character has no
    // code there and becomes a question mark.
    EXPECT_EQ(reply.Data, "\xE9\x80?");
}

// One row of the fault table: the request to send, the fault set on its procedure, and what must
// come back until the count is used up.
struct FaultCase {
    const char* Name;
    std::string Procedure;
    std::string Request;
    SimFault Fault;
    RawReply Expected;  // the reply while the fault applies
};

// Each fault must apply exactly Count times. With U411 and a count of 3, calls one to three carry
// the fault, the fourth gets "1", and the log ends with four requests.
TEST(SimServer, FaultsAnswerAsAskedThenStop) {
    const std::string ping = RawRpcRequest("ZNV IM HERE");
    const std::string connect = RawConnectRequest("127.0.0.1", "localhost");
    // A fault holds its kind, count, text and delay in milliseconds. The connect request has no
    // procedure name of its own, so its faults are set under "TCPConnect".
    const FaultCase cases[] = {
        {"U411",
         "ZNV IM HERE",
         ping,
         {SimFault::Kind::U411, 3, "", 0},
         {true, false, "", "U411", ""}},
        {"M error",
         "ZNV IM HERE",
         ping,
         {SimFault::Kind::MError, 2, "<UNDEFINED>X+1^ZZ", 0},
         {true, false, "", "", "\x18<UNDEFINED>X+1^ZZ"}},
        {"security segment",
         "ZNV IM HERE",
         ping,
         {SimFault::Kind::SecuritySegment, 1, "Not a valid ACCESS CODE/VERIFY CODE pair.", 0},
         {true, false, "Not a valid ACCESS CODE/VERIFY CODE pair.", "", ""}},
        {"connection lost",
         "TCPConnect",
         connect,
         {SimFault::Kind::ConnectAnswer, 2, "(connection lost)", 0},
         {true, false, "", "", "(connection lost)"}},
        {"other connect answer",
         "TCPConnect",
         connect,
         {SimFault::Kind::ConnectAnswer, 1, "reject", 0},
         {true, false, "", "", "reject"}},
    };
    for (const FaultCase& c : cases) {
        // A new server for each row, so that neither a leftover fault nor an earlier log entry can
        // change the counts.
        RunningSim sim;
        SimRawClient client(sim.Port());
        sim->SetFault(c.Procedure, c.Fault);
        for (int i = 0; i < c.Fault.Count; ++i) {
            const RawReply reply = client.Call(c.Request);
            EXPECT_TRUE(reply.Complete) << c.Name << " #" << i;
            EXPECT_EQ(reply.SecuritySegment, c.Expected.SecuritySegment) << c.Name << " #" << i;
            EXPECT_EQ(reply.ApplicationSegment, c.Expected.ApplicationSegment) << c.Name;
            EXPECT_EQ(reply.Data, c.Expected.Data) << c.Name << " #" << i;
        }
        // One call more than the count, on the same connection, has to get the normal answer.
        const RawReply after = client.Call(c.Request);
        EXPECT_EQ(after.ApplicationSegment, "") << c.Name;
        EXPECT_EQ(after.SecuritySegment, "") << c.Name;
        EXPECT_EQ(after.Data, c.Procedure == "TCPConnect" ? "accept" : "1") << c.Name;
        // Requests that met a fault are logged too, hence Count + 1.
        EXPECT_EQ(sim->Requests().size(), static_cast<std::size_t>(c.Fault.Count) + 1) << c.Name;
    }
}

TEST(SimServer, FaultForeverAndOnlyOnItsProcedure) {
    RunningSim sim;
    // A count of -1 doesn't run out; it lasts until the faults are cleared.
    sim->SetFault("ZZSIM ECHO", {SimFault::Kind::U411, -1, "", 0});
    SimRawClient client(sim.Port());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(client.Call(RawRpcRequest("ZZSIM ECHO")).ApplicationSegment, "U411");
    }
    EXPECT_EQ(client.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
    sim->ClearFaults();
    EXPECT_EQ(client.Call(RawRpcRequest("ZZSIM ECHO", {Lit("x")})).Data, "0^literal^x\r\n");
}

// The client sees a reply that starts and then breaks off: some data, no end of reply, and a
// closed connection.
TEST(SimServer, CloseInTheMiddleOfAReply) {
    RunningSim sim;
    sim->SetFault("ZZSIM BULK", {SimFault::Kind::CloseMidReply, 1, "", 0});
    SimRawClient client(sim.Port());
    // One hundred lines of 50 characters give the server enough data to stop partway through.
    const RawReply reply = client.Call(RawRpcRequest("ZZSIM BULK", {Lit("100"), Lit("50")}));
    EXPECT_FALSE(reply.Complete);
    EXPECT_TRUE(reply.Closed);
    EXPECT_FALSE(reply.Data.empty());  // part of the data came before the close
    // The server goes on serving new connections.
    SimRawClient next(sim.Port());
    EXPECT_EQ(next.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
}

TEST(SimServer, NeverAnswerLeavesTheConnectionOpenAndSilent) {
    RunningSim sim;
    sim->SetFault("ZNV IM HERE", {SimFault::Kind::NeverAnswer, 1, "", 0});
    SimRawClient client(sim.Port());
    // Waits only 300 ms, since no answer is due. Complete and Closed both false mean that time ran
    // out on a connection that is still open.
    const RawReply silent = client.Call(RawRpcRequest("ZNV IM HERE"), 300);
    EXPECT_FALSE(silent.Complete);
    EXPECT_FALSE(silent.Closed);
    // The next request on the same connection is answered.
    EXPECT_EQ(client.Call(RawRpcRequest("ZZSIM ECHO", {Lit("y")})).Data, "0^literal^y\r\n");
}

// A delay doesn't replace the answer: "1" still arrives, only later. The second call must be
// quick, because the count of 1 has been used.
TEST(SimServer, DelayHoldsTheReply) {
    RunningSim sim;
    sim->SetFault("ZNV IM HERE", {SimFault::Kind::Delay, 1, "", 600});
    SimRawClient client(sim.Port());
    const auto start = Clock::now();
    const RawReply reply = client.Call(RawRpcRequest("ZNV IM HERE"));
    EXPECT_GE(ElapsedMs(start), 600);
    EXPECT_EQ(reply.Data, "1");
    const auto again = Clock::now();
    client.Call(RawRpcRequest("ZNV IM HERE"));
    EXPECT_LT(ElapsedMs(again), 600);
}

TEST(SimServer, RefusedConnectionsAndListeningAgain) {
    RunningSim sim;
    // Has to connect before the refusal starts, or there would be no open connection to check.
    SimRawClient before(sim.Port());  // connections already open keep working
    sim->SetRefuseConnections(true);
    EXPECT_EQ(test::RawConnectErrno(sim.Port()), ECONNREFUSED);
    EXPECT_EQ(before.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
    sim->SetRefuseConnections(false);
    // The same port number is used again, so a client doesn't have to learn a new address after
    // the refusal.
    SimRawClient after(sim.Port());
    EXPECT_EQ(after.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
}

// The same faults can be set through procedures on the connection itself. The parameters come in
// the order procedure, kind, count, delay and text, and the kind may be in lower case.
TEST(SimServer, FaultsAskedForOverTheConnection) {
    RunningSim sim;
    SimRawClient admin(sim.Port());
    EXPECT_EQ(admin
                  .Call(RawRpcRequest("ZZSIM FAULT", {Lit("ZNV IM HERE"), Lit("merror"), Lit("1"),
                                                      Lit(""), Lit("text^with^carets")}))
                  .Data,
              "1");
    // The text is a parameter of its own here, so its carets reach the reply unchanged.
    EXPECT_EQ(admin.Call(RawRpcRequest("ZNV IM HERE")).Data, "\x18text^with^carets");
    EXPECT_EQ(admin.Call(RawRpcRequest("ZZSIM FAULT", {Lit("X"), Lit("BOGUS")})).Data,
              "\x18unknown fault kind 'BOGUS'");

    // A timed refusal: refused at once, listening again once the time is up.
    EXPECT_EQ(
        admin.Call(RawRpcRequest("ZZSIM FAULT", {Lit(""), Lit("REFUSE"), Lit(""), Lit("1500")}))
            .Data,
        "1");
    // The clock starts after the reply to the request, when part of the 1500 ms may already have
    // gone. That is why the lower limit further down is only 1000.
    const auto refusedAt = Clock::now();
    EXPECT_EQ(test::RawConnectErrno(sim.Port()), ECONNREFUSED);
    // Tries a real connection every 50 ms, and gives up after ten seconds so that a server which
    // stays closed fails the test instead of hanging it.
    while (test::RawConnectErrno(sim.Port()) != 0 && ElapsedMs(refusedAt) < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(test::RawConnectErrno(sim.Port()), 0);
    EXPECT_GE(ElapsedMs(refusedAt), 1000);

    // Sets a fault that wouldn't end by itself, so the plain "1" two lines further down can only
    // be due to the clearing.
    admin.Call(RawRpcRequest("ZZSIM FAULT", {Lit("ZNV IM HERE"), Lit("U411"), Lit("-1")}));
    EXPECT_EQ(admin.Call(RawRpcRequest("ZZSIM CLEAR FAULTS")).Data, "1");
    EXPECT_EQ(admin.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
}

// Checks the file format twice: a good file whose faults take effect, then single bad lines whose
// message must name the line and the reason.
TEST(SimServer, ScenarioFileLinesAndErrors) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("sim_scenario_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto good = dir / "good.txt";
    // Mixes what the reader has to accept: a comment, a blank line, a line ending in CR LF, a line
    // without its last field, and a count of -1. The carriage return must not become part of the
    // answer text.
    std::ofstream(good) << "# faults for a start\n\nTCPConnect^ANSWER^1^^(connection lost)\r\n"
                        << "ZNV IM HERE^DELAY^1^200\n"
                        << "ZZSIM ECHO^SECURITY^-1^^Your verify code has expired.\n";
    RunningSim sim;
    sim->LoadScenario(good.string());
    SimRawClient client(sim.Port());
    EXPECT_EQ(client.Call(RawConnectRequest("127.0.0.1", "h")).Data, "(connection lost)");
    const auto start = Clock::now();
    EXPECT_EQ(client.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
    EXPECT_GE(ElapsedMs(start), 200);
    EXPECT_EQ(client.Call(RawRpcRequest("ZZSIM ECHO")).SecuritySegment,
              "Your verify code has expired.");

    // A negative delay is refused although a count of -1 is allowed.
    const struct {
        const char* Line;
        const char* ErrorHas;
    } bad[] = {
        {"ZNV IM HERE^SOMETIMES", "line 2: unknown fault kind 'SOMETIMES'"},
        {"ZNV IM HERE^U411^many", "line 2: count 'many' is not a number"},
        {"ZNV IM HERE^DELAY^1^-5", "line 2: delay '-5' is not a number"},
        {"^U411", "line 2: no procedure named"},
    };
    for (const auto& b : bad) {
        const auto file = dir / "bad.txt";
        // Each round overwrites the file. The comment comes first so that the bad line is number
        // 2, which shows that comment lines are counted.
        std::ofstream(file) << "# first\n" << b.Line << "\n";
        try {
            sim->LoadScenario(file.string());
            // Reached only when the load did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << b.Line << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(b.ErrorHas), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(sim->LoadScenario((dir / "missing.txt").string()), std::runtime_error);
    std::filesystem::remove_all(dir);
}

// Eight clients store different values under the same key at the same time. If state were shared
// between connections, one would read another's value.
TEST(SimServer, EachConnectionHasItsOwnState) {
    RunningSim sim;
    constexpr int kClients = 8;
    std::vector<std::thread> threads;
    // One slot for each thread. No lock is needed, because no two threads write the same element
    // and the main thread reads only after the joins.
    std::vector<std::string> seen(kClients);
    for (int i = 0; i < kClients; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
            SimRawClient client(sim.Port());
            client.Call(RawConnectRequest("127.0.0.1", "WS" + std::to_string(i)));
            for (int round = 0; round < 20; ++round) {
                // Client and round together, such as "3.17", so a wrong read shows whose value it
                // was and from when.
                const std::string mine = std::to_string(i) + "." + std::to_string(round);
                client.Call(RawRpcRequest("ZZSIM SET", {Lit("k"), Lit(mine)}));
                const std::string got = client.Call(RawRpcRequest("ZZSIM GET", {Lit("k")})).Data;
                if (got != mine) {
                    seen[i] = "round " + std::to_string(round) + " read " + got;
                    return;
                }
            }
            seen[i] = "ok";
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(seen[i], "ok") << "client " << i;
    }
    // Each client sends one connect and 20 rounds of a set and a get: 1 + 20 * 2 = 41, so 328 for
    // the eight.
    EXPECT_EQ(sim->Requests().size(), static_cast<std::size_t>(kClients * 41));

    // A connection opened later starts empty; a key that it never set reads as "".
    SimRawClient fresh(sim.Port());
    EXPECT_EQ(fresh.Call(RawRpcRequest("ZZSIM GET", {Lit("k")})).Data, "");
}

// A request that can't be parsed gets an error reply and costs its sender the connection, while a
// neighbour opened beforehand carries on.
TEST(SimServer, MalformedRequestFailsOnlyItsOwnConnection) {
    RunningSim sim;
    SimRawClient good(sim.Port());
    SimRawClient bad(sim.Port());
    EXPECT_EQ(good.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");

    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, \x01 and the 0 after it would be read as a single longer escape.
    const RawReply reply = bad.Call(
        "[ZNV]11302\x01"
        "0\x01X59");
    EXPECT_TRUE(reply.Complete);
    EXPECT_EQ(reply.Data, "\x18Malformed request: parameter type code '9' out of range");
    EXPECT_TRUE(bad.WaitClosed());

    EXPECT_EQ(good.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
    const auto requests = sim->Requests();
    // Each call waits for its reply, so the order is certain: good, bad, good. The malformed one
    // is at index 1, with its bytes kept although parsing failed.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].Kind, "malformed");
    EXPECT_EQ(requests[1].RawBytes,
              "[ZNV]11302\x01"
              "0\x01X59");
    EXPECT_NE(requests[1].Error.find("out of range"), std::string::npos);
}

// Asks for a reply of 20000 lines of 160 characters, each followed by CR LF: 20000 * 162 = 3240000
// bytes, far more than one socket write is likely to take.
TEST(SimServer, BulkReplyIsOrderShapedAndStreamedWhole) {
    RunningSim sim;
    SimRawClient client(sim.Port());
    constexpr std::size_t kLines = 20000;
    const RawReply reply =
        client.Call(RawRpcRequest("ZZSIM BULK", {Lit(std::to_string(kLines)), Lit("160")}), 20000);
    ASSERT_TRUE(reply.Complete);
    std::size_t lines = 0;
    std::size_t from = 0;
    while (from < reply.Data.size()) {
        const std::size_t end = reply.Data.find("\r\n", from);
        // Must be fatal: without a line end the next position would be computed from npos. It also
        // shows that the last line is terminated.
        ASSERT_NE(end, std::string::npos);
        const std::string line = reply.Data.substr(from, end - from);
        // Compares with the line built for this index, so a lost, repeated or swapped line is
        // caught where it happens.
        EXPECT_EQ(line, BulkOrderLine(lines, 160));
        ++lines;
        from = end + 2;
    }
    EXPECT_EQ(lines, kLines);
    const std::string first = BulkOrderLine(0, 160);
    EXPECT_EQ(std::count(first.begin(), first.end(), '^'), 20);  // 21 pieces
    EXPECT_EQ(first.size(), 160u);
    EXPECT_EQ(first.substr(0, first.find('^')), "01/01/2018");
}

// Puts four connections into different waits, then requires the server to shut down without
// sitting out any of them: half a request, a long delay, a withheld answer and a blocked write.
TEST(SimServer, StopEndsEveryConnectionPromptly) {
    // Held by pointer so that the test decides when the server is destroyed and can time it.
    auto sim = std::make_unique<RunningSim>();
    (*sim)->SetFault("ZZT SLOW", {SimFault::Kind::Delay, 1, "", 60000});
    (*sim)->SetFault("ZZT SILENT", {SimFault::Kind::NeverAnswer, 1, "", 0});
    (*sim)->RegisterProcedure("ZZT SLOW",
                              [](SimConnection&, const SimRequest&) { return SimReply{}; });
    (*sim)->RegisterProcedure("ZZT SILENT",
                              [](SimConnection&, const SimRequest&) { return SimReply{}; });
    SimRawClient idle(sim->Port());
    SimRawClient slow(sim->Port());
    SimRawClient silent(sim->Port());
    SimRawClient unread(sim->Port());
    EXPECT_TRUE(slow.Send(RawRpcRequest("ZZT SLOW")));
    EXPECT_TRUE(silent.Send(RawRpcRequest("ZZT SILENT")));
    // A large reply nobody reads: the server blocks on a full socket.
    EXPECT_TRUE(unread.Send(RawRpcRequest("ZZSIM BULK", {Lit("2000000"), Lit("200")})));
    EXPECT_TRUE(idle.Send(std::string("[ZNV]11")));  // half a request
    // Gives the server up to about a second to accept all four; the check after the next pause
    // reports it when they don't get there.
    for (int i = 0; i < 100 && (*sim)->ActiveConnections() < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Being connected isn't enough. This pause gives the requests time to arrive and the big reply
    // time to fill the socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ((*sim)->ActiveConnections(), 4);
    const auto start = Clock::now();
    sim.reset();
    // Far below the 60000 ms delay that is still pending, so the stop has to interrupt that wait.
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_TRUE(idle.WaitClosed(2000));
    EXPECT_TRUE(slow.WaitClosed(2000));
    EXPECT_TRUE(silent.WaitClosed(2000));
}

// Constructing a server with unusable settings doesn't fail; Start does, with a message that says
// what couldn't be opened.
TEST(SimServer, StartFailuresAreClear) {
    RunningSim taken;
    // Takes the port of a server that is running, which makes the clash certain without relying on
    // a fixed number.
    SimServer clash("127.0.0.1", taken.Port());
    try {
        clash.Start();
        ADD_FAILURE() << "a second server took a port in use";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot listen on 127.0.0.1:" +
                                             std::to_string(taken.Port())),
                  std::string::npos)
            << e.what();
    }
    SimServer badAddress("not an address!", 0);
    EXPECT_THROW(badAddress.Start(), std::runtime_error);
    // The folder doesn't exist, and the server is expected to report that and not create it.
    SimServer badData("127.0.0.1", 0, "/nonexistent-folder/for/sure/data.db");
    try {
        badData.Start();
        ADD_FAILURE() << "opened a data file in a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot open data file"), std::string::npos);
    }
}

// Writes through the server's database, closes it, then opens the same file without a server to
// see what was really stored.
TEST(SimDatabase, CreatesTheFileAndBindsRequestTextAsData) {
    const auto path =
        std::filesystem::temp_directory_path() / ("sim_data_" + std::to_string(::getpid()) + ".db");
    // Removes a file left by an earlier run that had the same process id; its table would make
    // CREATE TABLE fail.
    std::filesystem::remove(path);
    // Would end the statement and drop the table if it were pasted into the SQL. As a bound value
    // it is just a name.
    const std::string hostile = "x'); DROP TABLE vendor; --";
    {
        // The inner block ends the server, and with it this use of the file, before the second
        // open.
        RunningSim sim(path.string());
        EXPECT_TRUE(std::filesystem::exists(path));
        SimDatabase& db = sim->Database();
        db.Execute("CREATE TABLE vendor (id INTEGER PRIMARY KEY, name TEXT)");
        db.Prepare("INSERT INTO vendor (id, name) VALUES (?1, ?2)")
            .Bind(1, std::int64_t{7})
            .Bind(2, hostile)
            .Run();
    }
    SimDatabase reopened(path.string());
    // Placeholders are numbered from 1, while the columns of a result are numbered from 0.
    auto query = reopened.Prepare("SELECT name FROM vendor WHERE id = ?1");
    query.Bind(1, std::int64_t{7});
    ASSERT_TRUE(query.Step());
    EXPECT_EQ(query.ColumnText(0), hostile);
    // Only one row was inserted, so a second step finds nothing and returns false; it doesn't
    // throw.
    EXPECT_FALSE(query.Step());
    // Faulty SQL is reported when it is prepared, before anything is bound or run.
    EXPECT_THROW(reopened.Prepare("SELECT nonsense FROM"), std::runtime_error);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrine::sim

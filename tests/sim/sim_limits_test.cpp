// What keeps the server within bounds against a careless or hostile client: time-outs, the
// connection cap, the memory budgets of a request and of all requests being read, the bounded
// request record and the admin procedures left out unless asked for.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker/cipher.h"
#include "sim/demo_data.h"
#include "sim/memory_budget.h"
#include "sim/request_log.h"
#include "sim/request_reader.h"
#include "sim/sim_server.h"
#include "tests/support/sim_raw_client.h"
#include "tests/support/sim_running.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRINE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTRINE_ASAN 1
#endif
#ifdef KESTRINE_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace kestrine::sim {
namespace {

using test::RawConnectRequest;
using test::RawParam;
using test::RawReply;
using test::RawRpcRequest;
using test::RunningSim;
using test::SimRawClient;
using test::TestSimOptions;

using Clock = std::chrono::steady_clock;

long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Bytes the process has allocated and not freed.
std::size_t HeapInUse() {
#ifdef KESTRINE_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Log lines of a server, for the test to look at.
class Lines {
  public:
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    std::size_t Count(const std::string& part) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const std::string& line : lines_) {
            n += line.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    std::string All() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const std::string& line : lines_) {
            all += line + "\n";
        }
        return all;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto start = Clock::now();
    while (!done()) {
        if (ElapsedMs(start) > timeoutMs) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The head of a call whose parameters follow: procedure "X", parameter section open.
const std::string kOpenCall =
    "[ZNV]11302\x01"
    "0\x01X5";

TEST(SimLimits, UnfinishedRequestsAndIdleConnectionsAreClosedAfterTheirLimits) {
    Lines log;
    SimOptions options = TestSimOptions();
    constexpr int kFlood = 100;
    options.RequestTimeoutMs = 300;
    options.IdleTimeoutMs = 700;
    options.MaxConnectionsPerAddress = kFlood + 2;
    options.Log = log.Sink();
    RunningSim sim(options);

    // A flood of half-sent requests: every one is closed, none lingers.
    std::vector<std::unique_ptr<SimRawClient>> flood;
    const auto start = Clock::now();
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<SimRawClient>(sim.Port()));
        ASSERT_TRUE(flood.back()->Send(i % 2 ? "[ZNV]11" : kOpenCall + "0003ab"));
    }
    SimRawClient quiet(sim.Port());  // says nothing: the idle limit applies
    SimRawClient busy(sim.Port());   // calls more often than the idle limit
    for (auto& client : flood) {
        EXPECT_TRUE(client->WaitClosed(3000));
    }
    EXPECT_LT(ElapsedMs(start), 3000);
    EXPECT_EQ(log.Count("a request was left unfinished for 300 ms"), std::size_t{kFlood})
        << log.All();

    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(busy.Call(RawRpcRequest("ZNV IM HERE")).Data, "1") << "call " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_TRUE(quiet.WaitClosed(1000));
    EXPECT_EQ(log.Count("closed: idle for 700 ms"), 1u) << log.All();
    EXPECT_TRUE(busy.WaitClosed(2000));
    EXPECT_TRUE(WaitFor([&] { return sim->ActiveConnections() == 0; }, 2000));
}

TEST(SimLimits, AConnectionOverTheCapIsRefusedAndLogged) {
    Lines log;
    SimOptions options = TestSimOptions();
    options.MaxConnections = 2;
    options.Log = log.Sink();
    RunningSim sim(options);
    auto first = std::make_unique<SimRawClient>(sim.Port());
    SimRawClient second(sim.Port());
    EXPECT_EQ(first->Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
    EXPECT_EQ(second.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");

    SimRawClient third(sim.Port());
    EXPECT_TRUE(third.WaitClosed(2000));
    EXPECT_EQ(log.Count("refused: 2 connections are open"), 1u) << log.All();

    first.reset();
    ASSERT_TRUE(WaitFor([&] { return sim->ActiveConnections() == 1; }, 2000));
    SimRawClient fourth(sim.Port());
    EXPECT_EQ(fourth.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
}

// A connection from another loopback address; -1 when it cannot be made.
int ConnectFrom(const char* source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, source, &address.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string SignOnRequest(const DemoUser& user) {
    const std::string codes = std::string(user.AccessCode) + ";" + user.VerifyCode;
    return RawRpcRequest("YQS AV CODE",
                         {RawParam{0, CipherEncode(codes, TCipherTable::Default()), {}}});
}

// Idle clients that only sent the connect command: those past the cap of their address are
// refused at once, with one log line for all of them, and the rest are closed once the sign-on
// limit has passed; a client that signs on in time keeps its connection, and once the flood is
// gone a real client is served again.
TEST(SimLimits, IdleConnectionsOfOneAddressAreCappedAndClosedWithoutASignOn) {
    Lines log;
    SimOptions options = TestSimOptions();
    options.MaxConnectionsPerAddress = 8;
    options.SignOnTimeoutMs = 1000;
    options.Log = log.Sink();
    RunningSim sim(options);
    SeedDemoData(sim->Users());
    const std::string connect = RawConnectRequest("127.0.0.1", "t");

    SimRawClient signedOn(sim.Port());
    ASSERT_EQ(signedOn.Call(connect).Data, "accept");
    ASSERT_EQ(signedOn.Call(SignOnRequest(DemoUsers()[0])).Data.substr(0, 4), "101\r");
    std::vector<std::unique_ptr<SimRawClient>> idle;
    for (int i = 0; i < 7; ++i) {
        idle.push_back(std::make_unique<SimRawClient>(sim.Port()));
        ASSERT_EQ(idle.back()->Call(connect).Data, "accept");
    }
    std::vector<std::unique_ptr<SimRawClient>> refused;
    for (int i = 0; i < 20; ++i) {
        refused.push_back(std::make_unique<SimRawClient>(sim.Port()));
    }
    for (auto& client : refused) {
        EXPECT_TRUE(client->WaitClosed(3000));
    }
    EXPECT_EQ(log.Count("connection from 127.0.0.1 refused: 8 connections from this address are "
                        "open, the most allowed (--max-connections-per-address)"),
              1u)
        << log.All();
    // Another address has places of its own.
    const int other = ConnectFrom("127.0.0.2", sim.Port());
    ASSERT_GE(other, 0);
    EXPECT_TRUE(WaitFor([&] { return sim->ActiveConnections() == 9; }, 3000));

    for (auto& client : idle) {
        EXPECT_TRUE(client->WaitClosed(4000));
    }
    // The other address's silent socket too.
    EXPECT_TRUE(WaitFor(
        [&] { return log.Count("closed: no sign-on within 1000 ms of connecting") == 8; }, 4000))
        << log.All();
    close(other);
    // Connected before all of them, the signed-on client is past the limit and still served.
    EXPECT_EQ(signedOn.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");

    SimRawClient real(sim.Port());
    EXPECT_EQ(real.Call(connect).Data, "accept");
    EXPECT_EQ(real.Call(SignOnRequest(DemoUsers()[1])).Data.substr(0, 4), "102\r");
    EXPECT_EQ(log.Count("refused"), 1u) << log.All();
}

// Sockets that never finish a first request fill the cap; the request and idle limits are far
// off, so only the limit counted from connecting gives the places back.
TEST(SimLimits, ConnectionsWithoutAFirstRequestAreClosedSoonAndOthersConnectAgain) {
    Lines log;
    SimOptions options = TestSimOptions();
    options.MaxConnections = 6;
    options.FirstRequestTimeoutMs = 1000;
    options.Log = log.Sink();
    RunningSim sim(options);

    const std::string connect = RawConnectRequest("127.0.0.1", "t");
    std::vector<std::unique_ptr<SimRawClient>> flood;
    for (int i = 0; i < 6; ++i) {
        flood.push_back(std::make_unique<SimRawClient>(sim.Port()));
        if (i % 2 == 1) {  // half of them begin a connect command and never end it
            ASSERT_TRUE(flood.back()->Send(connect.substr(0, connect.size() / 2)));
        }
    }
    ASSERT_TRUE(WaitFor([&] { return sim->ActiveConnections() == 6; }, 2000));
    SimRawClient locked(sim.Port());
    EXPECT_TRUE(locked.WaitClosed(2000));
    EXPECT_EQ(log.Count("refused: 6 connections are open"), 1u) << log.All();

    for (auto& client : flood) {
        EXPECT_TRUE(client->WaitClosed(4000));
    }
    EXPECT_EQ(log.Count("closed: no complete request within 1000 ms of connecting"), 6u)
        << log.All();
    ASSERT_TRUE(WaitFor([&] { return sim->ActiveConnections() == 0; }, 2000));

    SimRawClient client(sim.Port());
    EXPECT_EQ(client.Call(connect).Data, "accept");
    // Once its first request is done the limit is behind it: a quiet spell longer than the
    // limit does not close it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(client.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
    EXPECT_EQ(log.Count("no complete request"), 6u) << log.All();
}

// A call with one literal of `size` bytes.
std::string CallWithLiteral(std::size_t size) {
    return RawRpcRequest("ZNV IM HERE", {RawParam{0, std::string(size, 'v'), {}}}, "0", 9);
}

TEST(SimLimits, ReadersShareOneBudgetAndGiveTheirShareBackWhenDoneOrGone) {
    constexpr std::size_t kMiB = 1u << 20;
    MemoryBudget shared(7 * kMiB / 2);
    // About 3 MiB to read whole: its bytes and the literal parsed from them.
    const std::string full = CallWithLiteral(3 * kMiB / 2);
    const std::size_t part = 3 * kMiB / 4;
    SimRequest request;

    RequestReader first(kDefaultRequestMemory, &shared);
    first.KeepRawBytes(false);
    first.Feed(std::string_view(full).substr(0, part));
    ASSERT_EQ(first.Next(request), RequestReader::Status::Incomplete);
    EXPECT_GE(shared.InUse(), part);
    EXPECT_EQ(shared.InUse(), first.HeldBytes());

    // Fits its own budget, not what the first leaves of the shared one.
    RequestReader second(kDefaultRequestMemory, &shared);
    second.KeepRawBytes(false);
    second.Feed(full);
    ASSERT_EQ(second.Next(request), RequestReader::Status::Malformed);
    EXPECT_TRUE(second.OverBudget());
    EXPECT_EQ(second.Error(),
              "Request refused: reading it would take more than the memory budget of " +
                  std::to_string(7 * kMiB / 2) + " bytes shared by all requests being read");
    second.Discard();
    EXPECT_EQ(shared.InUse(), first.HeldBytes());

    // The first carries on; done, it holds nothing.
    first.Feed(std::string_view(full).substr(part));
    ASSERT_EQ(first.Next(request), RequestReader::Status::Complete);
    EXPECT_EQ(request.Params.at(0).Value.size(), 3 * kMiB / 2);
    EXPECT_EQ(shared.InUse(), 0u);

    // What the second was refused now fits; a reader that goes away gives its share back.
    {
        RequestReader third(kDefaultRequestMemory, &shared);
        third.KeepRawBytes(false);
        third.Feed(full);
        ASSERT_EQ(third.Next(request), RequestReader::Status::Complete);
        third.Feed(std::string_view(full).substr(0, part));
        ASSERT_EQ(third.Next(request), RequestReader::Status::Incomplete);
        EXPECT_GE(shared.InUse(), part);
    }
    EXPECT_EQ(shared.InUse(), 0u);
}

TEST(SimLimits, TheRequestPastTheSharedBudgetIsRefusedAndTheOthersCarryOn) {
    constexpr std::size_t kMiB = 1u << 20;
    Lines log;
    SimOptions options = TestSimOptions();
    options.Recording.Enabled = false;
    options.TotalRequestMemoryBytes = 8 * kMiB;
    options.Log = log.Sink();
    RunningSim sim(options);

    // Holds 1.5 MiB or more of the budget and stays within it when done (at most 6 MiB).
    const std::string held = CallWithLiteral(2 * kMiB);
    const std::size_t heldPart = held.size() - kMiB / 2;
    SimRawClient holder(sim.Port());
    ASSERT_TRUE(holder.Send(std::string_view(held).substr(0, heldPart)));
    ASSERT_TRUE(WaitFor([&] { return sim->RequestMemoryInUse() >= heldPart; }, 5000));

    // Within its own budget (256 MiB), but not within what is left of the shared one.
    const std::string big = CallWithLiteral(16 * kMiB);
    SimRawClient streamer(sim.Port());
    for (std::size_t sent = 0; sent < big.size(); sent += 64 * 1024) {
        if (!streamer.Send(std::string_view(big).substr(sent, 64 * 1024))) {
            break;
        }
    }
    EXPECT_TRUE(streamer.WaitClosed(5000));
    EXPECT_EQ(log.Count("closed: Request refused: reading it would take more than the memory "
                        "budget of 8388608 bytes shared by all requests being read"),
              1u)
        << log.All();

    ASSERT_TRUE(holder.Send(std::string_view(held).substr(heldPart)));
    EXPECT_EQ(holder.ReadReply().Data, "1");
    // Done, the holder takes nothing of the budget while its connection stays open.
    EXPECT_TRUE(WaitFor([&] { return sim->RequestMemoryInUse() == 0; }, 2000))
        << sim->RequestMemoryInUse();
    EXPECT_EQ(holder.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");

    // A connection that goes away half-way gives its share back too.
    {
        SimRawClient leaving(sim.Port());
        ASSERT_TRUE(leaving.Send(std::string_view(held).substr(0, heldPart)));
        ASSERT_TRUE(WaitFor([&] { return sim->RequestMemoryInUse() >= heldPart; }, 5000));
    }
    EXPECT_TRUE(WaitFor([&] { return sim->RequestMemoryInUse() == 0; }, 2000))
        << sim->RequestMemoryInUse();
    SimRawClient next(sim.Port());
    EXPECT_EQ(next.Call(held).Data, "1");
    EXPECT_EQ(log.Count("shared by all requests being read"), 1u) << log.All();
}

// Two bytes on the wire, a parameter in memory: the cheapest way to make a reader grow.
TEST(SimLimits, ReaderStaysWithinItsMemoryBudget) {
    constexpr std::size_t kBudget = 8u << 20;
    std::string block;
    for (int i = 0; i < 32 * 1024; ++i) {
        block += "4f";
    }
    const std::size_t before = HeapInUse();
    std::size_t peak = 0;
    std::size_t fed = 0;
    {
        RequestReader reader(kBudget);
        reader.Feed(kOpenCall);
        SimRequest request;
        RequestReader::Status status = RequestReader::Status::Incomplete;
        while (status == RequestReader::Status::Incomplete && fed < kMaxRequestBytes) {
            reader.Feed(block);
            fed += block.size();
            status = reader.Next(request);
            peak = std::max(peak, HeapInUse());
        }
        ASSERT_EQ(status, RequestReader::Status::Malformed);
        EXPECT_TRUE(reader.OverBudget());
        EXPECT_EQ(reader.Error(),
                  "Request refused: reading it would take more than the memory budget of " +
                      std::to_string(kBudget) + " bytes");
    }
    // Stopped long before the request limit, and what it held was about its budget.
    EXPECT_LT(fed, kBudget);
    EXPECT_LT(peak - before, kBudget * 3 / 2);

    // Under the budget, the same parameters are read as before.
    RequestReader roomy(kBudget);
    roomy.Feed(kOpenCall + "4f0001zf\x04");
    SimRequest request;
    ASSERT_EQ(roomy.Next(request), RequestReader::Status::Complete);
    ASSERT_EQ(request.Params.size(), 2u);
    EXPECT_EQ(request.Params[1].Value, "z");
}

TEST(SimLimits, AStreamingClientIsRefusedAtTheBudgetAndTheServerCarriesOn) {
    Lines log;
    SimOptions options = TestSimOptions();
    options.RequestMemoryBytes = 4u << 20;
    options.Log = log.Sink();
    RunningSim sim(options);

    SimRawClient streamer(sim.Port());
    ASSERT_TRUE(streamer.Send(kOpenCall));
    std::string block;
    for (int i = 0; i < 32 * 1024; ++i) {
        block += "4f";
    }
    std::size_t sent = 0;
    const auto start = Clock::now();
    while (sent < kMaxRequestBytes && streamer.Send(block)) {
        sent += block.size();
    }
    EXPECT_LT(sent, kMaxRequestBytes / 4);
    EXPECT_LT(ElapsedMs(start), 5000);
    EXPECT_TRUE(WaitFor([&] { return log.Count("memory budget of 4194304 bytes") == 1; }, 2000))
        << log.All();

    SimRawClient next(sim.Port());
    EXPECT_EQ(next.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
}

TEST(SimLimits, RecordingIsOffUnlessAskedForAndBoundedWhenOn) {
    {
        SimServer plain("127.0.0.1", 0);
        SimRawClient client(plain.Start());
        const std::string big(1u << 20, 'v');
        EXPECT_EQ(client.Call(RawRpcRequest("ZNV IM HERE", {RawParam{0, big, {}}}, "0", 9)).Data,
                  "1");
        EXPECT_TRUE(plain.Requests().empty());
        EXPECT_EQ(plain.Recording().Bytes(), 0u);
    }

    auto request = [](std::size_t rawSize, const std::string& procedure) {
        SimRequest r;
        r.Kind = "rpc";
        r.Procedure = procedure;
        r.RawBytes.assign(rawSize, 'x');
        r.Params.push_back(SimParam{kTypeLiteral, std::string(rawSize / 2, 'p'), {}});
        return r;
    };
    const struct {
        const char* Name;
        SimRecording Bounds;
        std::size_t RawSize;
        int Added;
        std::size_t Kept;
        bool Trimmed;
    } cases[] = {
        {"count bound keeps the latest", {true, 5, 1u << 20}, 100, 12, 5, false},
        {"byte bound keeps the latest", {true, 1000, 64u << 10}, 10u << 10, 20, 4, false},
        {"one too large is kept without its bytes", {true, 10, 16u << 10}, 64u << 10, 3, 3, true},
        {"no count records nothing", {true, 0, 1u << 20}, 10, 3, 0, false},
    };
    for (const auto& c : cases) {
        RequestLog log(c.Bounds);
        for (int i = 0; i < c.Added; ++i) {
            log.Add(request(c.RawSize, "P" + std::to_string(i)));
        }
        const std::vector<SimRequest> kept = log.All();
        ASSERT_EQ(kept.size(), c.Kept) << c.Name;
        EXPECT_LE(log.Bytes(), c.Bounds.MaxBytes) << c.Name;
        if (!kept.empty()) {
            EXPECT_EQ(kept.back().Procedure, "P" + std::to_string(c.Added - 1)) << c.Name;
            EXPECT_EQ(kept.back().Trimmed, c.Trimmed) << c.Name;
            EXPECT_EQ(kept.back().RawBytes.empty(), c.Trimmed) << c.Name;
        }
    }
}

TEST(SimLimits, AdminProceduresExistOnlyWhenEnabled) {
    SimServer plain("127.0.0.1", 0);
    const int port = plain.Start();
    {
        SimRawClient client(port);
        for (const char* name : {"ZZSIM FAULT", "ZZSIM ECHO", "ZZSIM BULK", "ZZSIM CLEAR FAULTS",
                                 "ZZSIM SET", "ZZSIM GET"}) {
            EXPECT_EQ(
                client.Call(RawRpcRequest(name, {RawParam{0, "", {}}, RawParam{0, "REFUSE", {}}}))
                    .Data,
                std::string("\x18Remote procedure '") + name + "' not found");
        }
    }
    // The refusal asked for above did not happen: the server still takes connections.
    SimRawClient after(port);
    EXPECT_EQ(after.Call(RawConnectRequest("127.0.0.1", "t")).Data, "accept");

    RunningSim admin;
    SimRawClient client(admin.Port());
    EXPECT_EQ(client.Call(RawRpcRequest("ZZSIM ECHO", {RawParam{0, "x", {}}})).Data,
              "0^literal^x\r\n");
}

}  // namespace
}  // namespace kestrine::sim

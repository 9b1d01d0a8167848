// What keeps the server within bounds against a careless or hostile client: time-outs, the
// connection cap, the memory budget of a request, the bounded request record and the admin
// procedures left out unless asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    options.RequestTimeoutMs = 300;
    options.IdleTimeoutMs = 700;
    options.Log = log.Sink();
    RunningSim sim(options);

    // A flood of half-sent requests: every one is closed, none lingers.
    constexpr int kFlood = 100;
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

// Replies of 5, 50 and 500 MB of order lines read by tCall over loopback, against a raw socket
// read of the same bytes from the same server: the session's cost over moving the bytes. Every
// way the broker hands a reply out (strCall into a kept string, strCall, pchCall, lstCall, Call)
// is measured for its peak memory against the reply.
//
// The server runs in a child process of its own, so the client's figures hold the client alone:
// each benchmark's CPU figure is the time of the thread that reads, and peak memory is the growth
// of the client's heap (a counting operator new) above what was held before the read (for the
// kept string: with what it held), against the reply's size.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/heap_counter.h"
#include "broker/carrowin.h"
#include "broker/params.h"
#include "broker/session.h"
#include "broker/reply_reader.h"
#include "broker/request_writer.h"
#include "sim/sim_server.h"

namespace {

using namespace kestrine;

constexpr int kWidth = 250;  // 252 bytes a line with CR LF

// The port of an orvane-sim serving in a child process, started before any thread of this one;
// the child ends with this process.
int ServerPort() {
    static const int port = [] {
        int ports[2];
        if (::pipe(ports) != 0) {
            std::abort();
        }
        const pid_t parent = ::getpid();
        if (::fork() == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(0);
            }
            sim::SimOptions options;
            options.AdminProcedures = true;  // "ZZSIM BULK" streams the lines
            options.SignOnTimeoutMs = 0;     // the connections here never sign on
            sim::SimServer server(options);
            const int bound = server.Start();
            // The broker's connect selects the empty context.
            server.RegisterProcedure("ZNV CREATE CONTEXT",
                                     [](sim::SimConnection&, const sim::SimRequest&) {
                                         sim::SimReply reply;
                                         reply.Data = "1";
                                         return reply;
                                     });
            if (::write(ports[1], &bound, sizeof bound) != sizeof bound) {
                ::_exit(1);
            }
            ::pause();
            ::_exit(0);
        }
        int bound = 0;
        if (::read(ports[0], &bound, sizeof bound) != sizeof bound) {
            std::abort();
        }
        return bound;
    }();
    return port;
}

// Lines for a reply of about megabytes * 10^6 bytes.
int LinesFor(benchmark::State& state) {
    return static_cast<int>(state.range(0) * 1'000'000 / (kWidth + 2));
}

void BulkParams(TParams& params, int lines) {
    params[0].SetPType(TParamType::literal);
    params[0].SetValue(std::to_string(lines));
    params[1].SetPType(TParamType::literal);
    params[1].SetValue(std::to_string(kWidth));
}

void SetCounters(benchmark::State& state, std::size_t bytes, long long before, long long peak) {
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak - before) / 1e6;
    state.counters["peak_per_reply"] =
        static_cast<double>(peak - before) / static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// tCall into one string kept for every call, as a caller that reads replies one after the
// other does: its memory is read into again (one reply is read before the timing starts).
void BM_tCallReusingItsString(benchmark::State& state) {
    TZNVWinsock session;
    TSocket socket = session.NetworkConnect("127.0.0.1", ServerPort());
    std::string text;
    std::size_t bytes = 0;
    long long before = 0;
    long long peak = 0;
    TParams params;
    {
        // One reply before the timing, so every timed one finds the memory there.
        BulkParams(params, LinesFor(state));
        std::string security, application;
        session.tCall(socket, "ZZSIM BULK", "0", &params, security, application, 600, text);
    }
    for (auto _ : state) {
        state.PauseTiming();
        BulkParams(params, LinesFor(state));
        // What the kept string holds counts as memory of this reply too.
        before = gHeapNow.load() - static_cast<long long>(text.capacity());
        gHeapPeak = gHeapNow.load();
        state.ResumeTiming();
        std::string security, application;
        session.tCall(socket, "ZZSIM BULK", "0", &params, security, application, 600, text);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
        state.PauseTiming();
        peak = gHeapPeak.load();
        state.ResumeTiming();
    }
    SetCounters(state, bytes, before, peak);
    session.NetworkDisconnect(socket);
}

// tCall returning a fresh string each time: the reply's memory is new for every call.
void BM_tCallFreshString(benchmark::State& state) {
    TZNVWinsock session;
    TSocket socket = session.NetworkConnect("127.0.0.1", ServerPort());
    std::size_t bytes = 0;
    long long before = 0;
    long long peak = 0;
    TParams params;
    for (auto _ : state) {
        state.PauseTiming();
        BulkParams(params, LinesFor(state));
        before = gHeapNow.load();
        gHeapPeak = before;
        state.ResumeTiming();
        std::string security, application;
        std::string text =
            session.tCall(socket, "ZZSIM BULK", "0", &params, security, application, 600);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
        state.PauseTiming();
        peak = gHeapPeak.load();
        text = std::string();
        state.ResumeTiming();
    }
    SetCounters(state, bytes, before, peak);
    session.NetworkDisconnect(socket);
}

// A broker connected to the server, signed on without a sign-on window.
TCarrowin& Broker() {
    static TCarrowin* broker = [] {
        SetSignOnStep([](TCarrowin&) { return true; });
        auto* b = new TCarrowin();
        b->SetServer("127.0.0.1");
        b->SetListenerPort(ServerPort());
        b->SetRPCTimeLimit(600);
        b->SetConnected(true);
        return b;
    }();
    return *broker;
}

void BrokerBulk(benchmark::State& state) {
    TCarrowin& broker = Broker();
    broker.SetRemoteProcedure("ZZSIM BULK");
    BulkParams(broker.Param(), LinesFor(state));
}

// The bytes of the reply text the lines came from (CR LF each).
std::size_t TextBytes(const std::vector<std::string>& lines) {
    std::size_t bytes = 0;
    for (const std::string& line : lines) {
        bytes += line.size() + 2;
    }
    return bytes;
}

// The broker's ways, at the goal's sizes and two more (400 MB falls early in a step of the
// fresh string's doubling, 908 MB is the reply the goal was set for). How: 0 strCall into a kept
// string, 1 strCall(), 2 pchCall, 3 lstCall, 4 Call into Results.
void BM_Broker(benchmark::State& state, int how) {
    TCarrowin& broker = Broker();
    std::string kept;
    if (how == 0) {
        BrokerBulk(state);
        broker.strCall(kept);  // the kept string's memory is there before the timing
    }
    std::size_t bytes = 0;
    long long before = 0;
    long long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BrokerBulk(state);
        std::vector<std::string>().swap(broker.Results());
        before = gHeapNow.load() - static_cast<long long>(kept.capacity());
        gHeapPeak = gHeapNow.load();
        state.ResumeTiming();
        std::string text;
        std::vector<std::string> lines;
        switch (how) {
            case 0:
                broker.strCall(kept);
                bytes = kept.size();
                break;
            case 1:
                text = broker.strCall();
                bytes = text.size();
                break;
            case 2:
                text = broker.pchCall();
                bytes = text.size();
                break;
            case 3:
                broker.lstCall(lines);
                break;
            default:
                broker.Call();
                break;
        }
        state.PauseTiming();
        peak = gHeapPeak.load();
        if (how == 3) {
            bytes = TextBytes(lines);
        } else if (how == 4) {
            bytes = TextBytes(broker.Results());
        }
        state.ResumeTiming();
    }
    SetCounters(state, bytes, before, peak);
    // The goal: peak <= 1.5 times the reply + 64 MiB.
    state.counters["peak_per_allowance"] =
        static_cast<double>(peak - before) / (1.5 * static_cast<double>(bytes) + 64.0 * (1 << 20));
    std::vector<std::string>().swap(broker.Results());
}

// Reads until a block ends with the end byte; only counts what it gets.
std::size_t RawReply(int fd, std::vector<char>& block) {
    std::size_t total = 0;
    for (;;) {
        ssize_t n = ::recv(fd, block.data(), block.size(), 0);
        if (n <= 0) {
            std::fprintf(stderr, "raw read failed\n");
            std::abort();
        }
        total += static_cast<std::size_t>(n);
        if (block[static_cast<std::size_t>(n) - 1] == '\x04') {
            return total;
        }
    }
}

// A socket of its own on the same server, past the connect command.
int RawConnect() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(ServerPort()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    std::vector<char> block(1 << 10);
    std::string connect = BuildConnectCommand("127.0.0.1", "127.0.0.1");
    ::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL);
    RawReply(fd, block);
    return fd;
}

// Baseline: a raw socket sends the same request bytes and recv()s blocks of 1 MiB (the session's
// largest read) into one buffer until one ends with the end byte, doing nothing with them.
void BM_RawSocketRead(benchmark::State& state) {
    int fd = RawConnect();
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<char> block(1 << 20);
    TParams params;
    BulkParams(params, LinesFor(state));
    std::string request = BuildPar("ZZSIM BULK", "0", &params);
    std::size_t bytes = 0;
    long long before = 0;
    long long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        before = gHeapNow.load();
        gHeapPeak = before;
        state.ResumeTiming();
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        bytes = RawReply(fd, block);
        state.PauseTiming();
        peak = gHeapPeak.load();
        state.ResumeTiming();
    }
    SetCounters(state, bytes, before, peak);
    ::close(fd);
}

// The raw read keeping the bytes: recv() straight into one buffer of the reply's size, written
// once before the timing, with the session's read sizes (16 KiB growing to 1 MiB); nothing is
// looked at. What keeping a reply costs without any broker code.
void BM_RawSocketReadKeepingTheBytes(benchmark::State& state) {
    int fd = RawConnect();
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    TParams params;
    BulkParams(params, LinesFor(state));
    std::string request = BuildPar("ZZSIM BULK", "0", &params);
    std::vector<char> kept(static_cast<std::size_t>(state.range(0)) * 1'000'000 + (1 << 20), 1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        bytes = 0;
        for (;;) {
            const std::size_t want =
                std::min(std::clamp<std::size_t>(bytes, 16 * 1024, 1 << 20), kept.size() - bytes);
            ssize_t n = ::recv(fd, kept.data() + bytes, want, 0);
            if (n <= 0) {
                std::fprintf(stderr, "raw read failed\n");
                std::abort();
            }
            bytes += static_cast<std::size_t>(n);
            if (kept[bytes - 1] == '\x04') {
                break;
            }
        }
    }
    SetCounters(state, bytes, 0, static_cast<long long>(kept.size()));
    ::close(fd);
}

// Five runs of each, in a random order across all of them (see main), so every way meets the
// same changes of load on the host; the report gives the median of each.
#define KESTRINE_SIZES(f)               \
    BENCHMARK(f)                        \
        ->Arg(5)                        \
        ->Arg(50)                       \
        ->Arg(500)                      \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime()                 \
        ->MinTime(1.0)                  \
        ->Repetitions(5)                \
        ->ReportAggregatesOnly(true)
KESTRINE_SIZES(BM_RawSocketRead);
KESTRINE_SIZES(BM_RawSocketReadKeepingTheBytes);
KESTRINE_SIZES(BM_tCallReusingItsString);
KESTRINE_SIZES(BM_tCallFreshString);
#undef KESTRINE_SIZES
#define KESTRINE_WAY(name, how)             \
    BENCHMARK_CAPTURE(BM_Broker, name, how) \
        ->Arg(50)                           \
        ->Arg(400)                          \
        ->Arg(500)                          \
        ->Arg(908)                          \
        ->Unit(benchmark::kMillisecond)     \
        ->UseRealTime()                     \
        ->Iterations(1)                     \
        ->Repetitions(3)                    \
        ->ReportAggregatesOnly(true)
KESTRINE_WAY(strCallKept, 0);
KESTRINE_WAY(strCall, 1);
KESTRINE_WAY(pchCall, 2);
KESTRINE_WAY(lstCall, 3);
KESTRINE_WAY(Call, 4);
#undef KESTRINE_WAY

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());  // a flag given later still wins
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    ServerPort();  // before any thread of this process
    // The broker's settings go to a folder of their own, not the user's.
    std::string folder =
        (std::filesystem::temp_directory_path() / "kestrine-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr ||
        ::setenv("KESTRINE_SETTINGS_DIR", folder.c_str(), 1) != 0) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

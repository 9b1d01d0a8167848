// Replies of 5, 50 and 500 MB of order lines read by tCall over loopback, against a raw socket
// read of the same bytes from the same server: the session's cost over moving the bytes.
//
// Each benchmark's CPU figure is the time of the thread that reads (the client); the server runs
// on threads of its own in the same process. Peak memory is the growth of the heap (a counting
// operator new, every thread) above what was held before the read (for the kept string: with
// what it held), against the reply's size.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/heap_counter.h"
#include "broker/params.h"
#include "broker/session.h"
#include "broker/wire_format.h"
#include "sim/sim_server.h"

namespace {

using namespace kestrine;

constexpr int kWidth = 250;  // 252 bytes a line with CR LF

sim::SimServer& Server() {
    static sim::SimServer* server = [] {
        sim::SimOptions options;
        options.AdminProcedures = true;  // "ZZSIM BULK" streams the lines
        auto* s = new sim::SimServer(options);
        s->Start();
        return s;
    }();
    return *server;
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
    TSocket socket = session.NetworkConnect("127.0.0.1", Server().Port());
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
    TSocket socket = session.NetworkConnect("127.0.0.1", Server().Port());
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

// Baseline: a socket of its own on the same server sends the same request bytes and recv()s
// blocks of 1 MiB (the session's largest read) into one buffer until one ends with the end
// byte, doing nothing with them.
void BM_RawSocketRead(benchmark::State& state) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(Server().Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<char> block(1 << 20);
    std::string connect = BuildConnectCommand("127.0.0.1", "127.0.0.1");
    ::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL);
    RawReply(fd, block);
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

#define KESTRINE_SIZES(f)               \
    BENCHMARK(f)                        \
        ->Arg(5)                        \
        ->Arg(50)                       \
        ->Arg(500)                      \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime()                 \
        ->MinTime(2.0)
KESTRINE_SIZES(BM_RawSocketRead);
KESTRINE_SIZES(BM_tCallReusingItsString);
KESTRINE_SIZES(BM_tCallFreshString);
#undef KESTRINE_SIZES

}  // namespace

BENCHMARK_MAIN();

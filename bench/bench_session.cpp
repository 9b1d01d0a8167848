// A 50 MB reply of order lines read by tCall over loopback, against a raw socket read of the
// same bytes from the same server: the session's cost over moving the bytes.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "broker/params.h"
#include "broker/session.h"
#include "broker/wire_format.h"
#include "sim/sim_server.h"

namespace {

using namespace kestrine;

constexpr int kLines = 200'000;
constexpr int kWidth = 250;  // 252 bytes a line with CR LF: about 50 MB

sim::SimServer& Server() {
    static sim::SimServer server([] {
        sim::SimOptions options;
        options.AdminProcedures = true;  // the bulk procedure
        return options;
    }());
    static int port = server.Start();
    (void)port;
    return server;
}

void BulkParams(TParams& params) {
    params[0].SetPType(TParamType::literal);
    params[0].SetValue(std::to_string(kLines));
    params[1].SetPType(TParamType::literal);
    params[1].SetValue(std::to_string(kWidth));
}

// Peak resident memory since the last reset, in MB.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

void BM_tCall(benchmark::State& state) {
    TZNVWinsock session;
    TSocket socket = session.NetworkConnect("127.0.0.1", Server().Port());
    std::size_t bytes = 0;
    ResetPeak();
    for (auto _ : state) {
        TParams params;
        BulkParams(params);
        std::string security, application;
        std::string text =
            session.tCall(socket, "ZZSIM BULK", "0", &params, security, application, 600);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["peak_MB"] = PeakMB();
    state.counters["reply_MB"] = bytes / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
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
    std::vector<char> block(32767);
    std::string connect = BuildConnectCommand("127.0.0.1", "127.0.0.1");
    ::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL);
    RawReply(fd, block);
    TParams params;
    BulkParams(params);
    std::string request = BuildPar("ZZSIM BULK", "0", &params);
    std::size_t bytes = 0;
    ResetPeak();
    for (auto _ : state) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        bytes = RawReply(fd, block);
    }
    state.counters["peak_MB"] = PeakMB();
    state.counters["reply_MB"] = bytes / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    ::close(fd);
}

BENCHMARK(BM_RawSocketRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_tCall)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

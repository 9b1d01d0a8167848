// orvane-sim serving its SQLite data file (the demo users and a busy station of 100,000 orders),
// as the client meets it: small calls from 8 clients at once ("KWYHL ITEM DET", one order's
// items, each a read of the file), and the order stream ("KWYHL LIST" of the 100,000 orders,
// about 21 MB) read by one raw client. The server runs in a child process, so its CPU (every
// thread, from /proc) is counted apart from the clients'. The stream's baseline in the same run:
// a plain socket peer in this process that sends the same reply bytes, read once from the
// server beforehand, to the same reader.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/busy_station.h"
#include "bench/raw_client.h"
#include "bench/replay_peer.h"
#include "broker/cipher.h"
#include "sim/demo_data.h"
#include "sim/sim_options.h"
#include "sim/sim_server.h"

namespace {

using namespace kestrine;

constexpr int kBusyOrders = 100'000;
constexpr std::int64_t kFirstBusyIEN = 1001;  // no spread orders: the busy ones come first
constexpr int kClients = 8;
constexpr int kCallsPerClient = 2'000;

int gPort = 0;
pid_t gServer = 0;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU seconds (user + system) of every thread the server process has run.
double ServerCpuSeconds() {
    std::ifstream stat("/proc/" + std::to_string(gServer) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);  // utime, stime
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ClientCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A raw socket signed on as the demo user and in the orders' context, or -1.
int SignedOnClient(std::vector<char>& block) {
    const int fd = ConnectTo(gPort);
    if (fd < 0) {
        return -1;
    }
    const TCipherTable& table = TCipherTable::Default();
    Exchange(fd, RpcRequest("YQS AV CODE", {CipherEncode("DEMO1PAT;PATVERIFY1", table)}), block);
    const std::size_t context = Exchange(
        fd, RpcRequest("ZNV CREATE CONTEXT", {CipherEncode(sim::kDemoContext, table)}), block);
    if (context == 0 || context > 16) {  // a refusal comes in the security segment
        close(fd);
        return -1;
    }
    return fd;
}

// Each iteration: 8 clients, each making 2,000 item calls for orders of its own, all at once.
void BM_SmallCalls(benchmark::State& state) {
    std::vector<std::vector<char>> blocks(kClients, std::vector<char>(65536));
    std::vector<int> fds;
    for (int c = 0; c < kClients; ++c) {
        fds.push_back(SignedOnClient(blocks[static_cast<std::size_t>(c)]));
        if (fds.back() < 0) {
            state.SkipWithError("sign-on failed");
            return;
        }
    }
    std::atomic<bool> failed{false};
    double wall = 0, serverCpu = 0, clientCpu = 0;
    std::int64_t calls = 0;
    int round = 0;
    for (auto _ : state) {
        const double serverBefore = ServerCpuSeconds();
        const double clientBefore = ClientCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                for (int i = 0; i < kCallsPerClient; ++i) {
                    const std::int64_t ien = kFirstBusyIEN + (static_cast<std::int64_t>(round) *
                                                                  kClients * kCallsPerClient +
                                                              c * kCallsPerClient + i) %
                                                                 kBusyOrders;
                    const std::size_t bytes =
                        Exchange(fds[static_cast<std::size_t>(c)],
                                 RpcRequest("KWYHL ITEM DET", {std::to_string(ien)}),
                                 blocks[static_cast<std::size_t>(c)]);
                    if (bytes < 20) {  // "No Data" or a refusal: not an order's items
                        failed = true;
                        return;
                    }
                }
            });
        }
        for (std::thread& t : clients) {
            t.join();
        }
        const double seconds = Seconds(start);
        state.SetIterationTime(seconds);
        wall += seconds;
        serverCpu += ServerCpuSeconds() - serverBefore;
        clientCpu += ClientCpuSeconds() - clientBefore;
        calls += kClients * kCallsPerClient;
        ++round;
        if (failed) {
            state.SkipWithError("an item call failed");
            break;
        }
    }
    for (int fd : fds) {
        close(fd);
    }
    state.counters["calls_per_second"] = static_cast<double>(calls) / wall;
    state.counters["server_cpu_us_per_call"] = serverCpu / static_cast<double>(calls) * 1e6;
    state.counters["client_cpu_us_per_call"] = clientCpu / static_cast<double>(calls) * 1e6;
    state.counters["server_cpu_per_wall"] = serverCpu / wall;
}
BENCHMARK(BM_SmallCalls)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

const std::string kListRequest = RpcRequest("KWYHL LIST", {"3210101", "3210411", "", "", ""});

// The order reply of the 100,000 orders, read to its end byte in 64 KiB blocks.
void BM_OrderStream(benchmark::State& state) {
    std::vector<char> block(65536);
    const int fd = SignedOnClient(block);
    if (fd < 0) {
        state.SkipWithError("sign-on failed");
        return;
    }
    std::size_t bytes = 0;
    double serverCpu = 0, clientCpu = 0;
    for (auto _ : state) {
        const double serverBefore = ServerCpuSeconds();
        const double clientBefore = ClientCpuSeconds();
        bytes = Exchange(fd, kListRequest, block);
        serverCpu += ServerCpuSeconds() - serverBefore;
        clientCpu += ClientCpuSeconds() - clientBefore;
        if (bytes < 1'000'000) {
            state.SkipWithError("the order reply failed");
            break;
        }
    }
    close(fd);
    const double n = static_cast<double>(state.iterations());
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["server_cpu_ms"] = serverCpu / n * 1e3;
    state.counters["client_cpu_ms"] = clientCpu / n * 1e3;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_OrderStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same reply bytes, read from the server once, sent whole in answer to each request.
void BM_OrderStreamRawSend(benchmark::State& state) {
    std::vector<char> block(65536);
    std::string reply;
    {
        const int fd = SignedOnClient(block);
        if (fd < 0 || send(fd, kListRequest.data(), kListRequest.size(), MSG_NOSIGNAL) < 0) {
            state.SkipWithError("sign-on failed");
            return;
        }
        while (reply.empty() || reply.back() != '\x04') {
            const ssize_t n = recv(fd, block.data(), block.size(), 0);
            if (n <= 0) {
                break;
            }
            reply.append(block.data(), static_cast<std::size_t>(n));
        }
        close(fd);
    }
    TReadyReplyPeer peer(std::move(reply));
    const int fd = ConnectTo(peer.Port());
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = Exchange(fd, kListRequest, block);
    }
    close(fd);
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_OrderStreamRawSend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kestrine-bench-sim-orders-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The server's process starts before any thread of this one, and ends with it.
    gPort = replay::StartInChild(
        [&folder](const auto& report) {
            sim::SimOptions options;
            options.DataFile = MakeBusyStationFile((folder / "busy.db").string(), kBusyOrders);
            sim::SimServer sim(options);
            report(sim.Start());
            for (;;) {
                pause();
            }
        },
        &gServer);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(gServer, SIGTERM);
    waitpid(gServer, nullptr, 0);
    std::filesystem::remove_all(folder);
    return 0;
}

// orvane-sim's bulk reply (about 50 MB of order lines made on the fly) read by a raw loopback
// client, against the same bytes sent from a buffer made beforehand: what making and streaming
// the lines costs over moving them.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bench/raw_client.h"
#include "sim/builtin_procedures.h"
#include "sim/reply_writer.h"
#include "sim/sim_server.h"

namespace {

using namespace kestrine::sim;

constexpr int kLines = 200'000;
constexpr int kWidth = 250;  // 252 bytes a line with CR LF: about 50 MB

std::string BulkRequest() {
    const std::string name = "ZZSIM BULK";
    return "[ZNV]11302" + std::string(1, '\x01') + "0" + std::string(1, char(name.size())) + name +
           "50" + LPack(std::to_string(kLines)) + "f0" + LPack(std::to_string(kWidth)) + "f\x04";
}

void BM_SimBulk(benchmark::State& state) {
    SimOptions options;
    options.AdminProcedures = true;  // the bulk procedure
    SimServer server(options);
    const int fd = ConnectTo(server.Start());
    const std::string request = BulkRequest();
    std::vector<char> block(65536);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = Exchange(fd, request, block);
        if (bytes == 0) {
            state.SkipWithError("the bulk reply failed");
            break;
        }
    }
    close(fd);
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// The same reply bytes, made once, sent whole in answer to each request.
void BM_RawSendBaseline(benchmark::State& state) {
    std::string reply;
    {
        SimReply r;
        reply = EncodeReplyHead(r);
        for (int i = 0; i < kLines; ++i) {
            AppendBulkOrderLine(reply, i, kWidth);
            reply += "\r\n";
        }
        reply += '\x04';
    }
    TReadyReplyPeer peer(std::move(reply));
    const int fd = ConnectTo(peer.Port());
    const std::string request = BulkRequest();
    std::vector<char> block(65536);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = Exchange(fd, request, block);
    }
    close(fd);
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

BENCHMARK(BM_RawSendBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

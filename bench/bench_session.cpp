// Replies of 5, 50 and 500 MB of order lines read by tCall and by every way the broker hands a
// reply out (strCall into a kept string, strCall, pchCall, lstCall, Call) over loopback, against
// a raw socket read of the same bytes from the same peer: the session's cost over moving the
// bytes. Each runs against two peers (the second argument): orvane-sim making the lines (0), and
// the replay peer serving the same reply from memory at socket speed (1), so the client is not
// waiting on the server.
//
// The server and the replay peer run in child processes of their own, so the client's figures
// hold the client alone: each benchmark's CPU figure is the time of the thread that reads. Peak
// memory is measured two ways: the growth of the client's heap (a counting operator new) above
// what was held before the read (for the kept string: with what it held), and the resident peak
// (VmHWM) of a child process that does only that read from the replay peer.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/heap_counter.h"
#include "bench/replay_peer.h"
#include "broker/carrowin.h"
#include "broker/params.h"
#include "broker/reply_reader.h"
#include "broker/request_writer.h"
#include "broker/session.h"
#include "sim/sim_server.h"

namespace {

using namespace kestrine;

constexpr int kWidth = 250;  // 252 bytes a line with CR LF

// The port of an orvane-sim serving in a child process, started before any thread of this one;
// the child ends with this process.
int ServerPort() {
    static const int port = replay::StartInChild([](const auto& report) {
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
        report(bound);
        ::pause();
    });
    return port;
}

// The replay peer in front of that server, started the same way.
int ReplayPort() {
    static const int port = replay::StartReplayPeer(ServerPort());
    return port;
}

// The peer a benchmark reads from: its second argument, 0 the server, 1 the replay peer.
int PeerPort(const benchmark::State& state) {
    return state.range(1) == 0 ? ServerPort() : ReplayPort();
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

// Runs read once with the heap counted and returns the growth of its peak during it, what the
// reply's memory held before it (held) counted in. The timed reads after it run uncounted.
template <class F>
long long CountedPeak(long long held, F&& read) {
    const long long before = gHeapNow.load() - held;
    gHeapPeak = gHeapNow.load();
    read();
    return gHeapPeak.load() - before;
}

// The timed reads of a benchmark, the heap not counted meanwhile.
struct TUncountedScope {
    TUncountedScope() { gHeapCounting = false; }
    ~TUncountedScope() { gHeapCounting = true; }
};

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
    TSocket socket = session.NetworkConnect("127.0.0.1", PeerPort(state));
    std::string text;
    std::size_t bytes = 0;
    TParams params;
    {
        // One reply before the timing, so every timed one finds the memory there.
        BulkParams(params, LinesFor(state));
        std::string security, application;
        session.tCall(socket, "ZZSIM BULK", "0", &params, security, application, 600, text);
    }
    auto read = [&] {
        BulkParams(params, LinesFor(state));
        std::string security, application;
        session.tCall(socket, "ZZSIM BULK", "0", &params, security, application, 600, text);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    };
    // What the kept string holds counts as memory of this reply too.
    const long long peak = CountedPeak(static_cast<long long>(text.capacity()), read);
    TUncountedScope uncounted;
    for (auto _ : state) {
        read();
    }
    SetCounters(state, bytes, 0, peak);
    session.NetworkDisconnect(socket);
}

// tCall returning a fresh string each time: the reply's memory is new for every call.
void BM_tCallFreshString(benchmark::State& state) {
    TZNVWinsock session;
    TSocket socket = session.NetworkConnect("127.0.0.1", PeerPort(state));
    std::size_t bytes = 0;
    TParams params;
    std::string text;
    auto read = [&] {
        BulkParams(params, LinesFor(state));
        std::string security, application;
        text = session.tCall(socket, "ZZSIM BULK", "0", &params, security, application, 600);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    };
    read();  // the replay peer records the reply
    text = std::string();
    const long long peak = CountedPeak(0, read);
    text = std::string();
    TUncountedScope uncounted;
    for (auto _ : state) {
        read();
        // The caller lets the text go when it is done with it, not as part of the read.
        state.PauseTiming();
        text = std::string();
        state.ResumeTiming();
    }
    SetCounters(state, bytes, 0, peak);
    session.NetworkDisconnect(socket);
}

// A broker connected to the peer on port, signed on without a sign-on window; one per peer.
TCarrowin& Broker(int port) {
    // Never destroyed: a broker outliving the connection registry at exit would reach it.
    static auto* brokers = new std::map<int, std::unique_ptr<TCarrowin>>();
    std::unique_ptr<TCarrowin>& broker = (*brokers)[port];
    if (!broker) {
        SetSignOnStep([](TCarrowin&) { return true; });
        broker = std::make_unique<TCarrowin>();
        broker->SetServer("127.0.0.1");
        broker->SetListenerPort(port);
        broker->SetRPCTimeLimit(600);
        broker->SetConnected(true);
    }
    return *broker;
}

void BrokerBulk(TCarrowin& broker, int megabytes) {
    broker.SetRemoteProcedure("ZZSIM BULK");
    BulkParams(broker.Param(), static_cast<int>(megabytes * 1'000'000LL / (kWidth + 2)));
}

// The bytes of the reply text the lines came from (CR LF each).
std::size_t TextBytes(const std::vector<std::string>& lines) {
    std::size_t bytes = 0;
    for (const std::string& line : lines) {
        bytes += line.size() + 2;
    }
    return bytes;
}

// What a read hands out, kept by the caller so that letting it go is no part of the read.
struct TReadOutput {
    std::string Kept;  // read into again by each read of the kept string
    std::string Text;
    std::vector<std::string> Lines;

    // Lets go of what a read handed out; the kept string stays.
    void Release(TCarrowin& broker) {
        std::string().swap(Text);
        std::vector<std::string>().swap(Lines);
        std::vector<std::string>().swap(broker.Results());
    }
};

// The broker's ways. How: 0 strCall into a kept string, 1 strCall(), 2 pchCall, 3 lstCall, 4 Call
// into Results. Returns the bytes of the reply text.
std::size_t BrokerRead(TCarrowin& broker, int how, TReadOutput& out) {
    std::string& kept = out.Kept;
    std::string& text = out.Text;
    std::vector<std::string>& lines = out.Lines;
    switch (how) {
        case 0:
            broker.strCall(kept);
            return kept.size();
        case 1:
            text = broker.strCall();
            return text.size();
        case 2:
            text = broker.pchCall();
            return text.size();
        case 3:
            broker.lstCall(lines);
            return TextBytes(lines);
        default:
            broker.Call();
            return TextBytes(broker.Results());
    }
}

void BM_Broker(benchmark::State& state, int how) {
    TCarrowin& broker = Broker(PeerPort(state));
    const int megabytes = static_cast<int>(state.range(0));
    TReadOutput out;
    // One reply before the timing: the replay peer records it, and the kept string's memory is
    // there for the timed ones.
    BrokerBulk(broker, megabytes);
    BrokerRead(broker, how, out);
    out.Release(broker);
    std::size_t bytes = 0;
    BrokerBulk(broker, megabytes);
    const long long peak = CountedPeak(static_cast<long long>(out.Kept.capacity()),
                                       [&] { bytes = BrokerRead(broker, how, out); });
    TUncountedScope uncounted;
    for (auto _ : state) {
        state.PauseTiming();
        out.Release(broker);
        BrokerBulk(broker, megabytes);
        state.ResumeTiming();
        bytes = BrokerRead(broker, how, out);
    }
    out.Release(broker);
    SetCounters(state, bytes, 0, peak);
    // The goal: peak <= 1.5 times the reply + 64 MiB.
    state.counters["peak_per_allowance"] =
        static_cast<double>(peak) / (1.5 * static_cast<double>(bytes) + 64.0 * (1 << 20));
}

// A number of kB from /proc/self/status ("VmRSS", "VmHWM").
long long StatusKB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoll(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// The child's side of BM_PeakResident: one read of the way from the peer on port, nothing
// else. The kept string reads one reply first, as its callers do, so its memory is there; the
// resident peak is then reset. Prints the resident peak during the read, the resident set
// before it, the reply's bytes and how far the address space grew past its size before.
int ReadOnce(int how, int megabytes, int port) {
    TCarrowin& broker = Broker(port);
    TReadOutput out;
    if (how == 0) {
        BrokerBulk(broker, megabytes);
        BrokerRead(broker, how, out);
    }
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM starts again from VmRSS
    BrokerBulk(broker, megabytes);
    const long long before = StatusKB("VmRSS");
    const long long addressSpace = StatusKB("VmSize");
    const std::size_t bytes = BrokerRead(broker, how, out);
    std::printf("%lld %lld %zu %lld\n", StatusKB("VmHWM"), before, bytes,
                StatusKB("VmPeak") - addressSpace);
    return 0;
}

// The resident peak of a child process of this program that does only one read of the way from
// the replay peer (run twice: the first makes sure the peer has the reply recorded).
void BM_PeakResident(benchmark::State& state, int how) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        state.SkipWithError("no /proc/self/exe");
        return;
    }
    self[length] = '\0';
    const std::string command = std::string("'") + self + "' --read-once " + std::to_string(how) +
                                " " + std::to_string(state.range(0)) + " " +
                                std::to_string(ReplayPort());
    long long peakKB = 0, beforeKB = 0, addressKB = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int run = 0; run < 2; ++run) {
            FILE* child = ::popen(command.c_str(), "r");
            if (child == nullptr || std::fscanf(child, "%lld %lld %zu %lld", &peakKB, &beforeKB,
                                                &bytes, &addressKB) != 4) {
                state.SkipWithError("the reading child failed");
            }
            if (child != nullptr) {
                ::pclose(child);
            }
        }
    }
    const double peak = static_cast<double>(peakKB) * 1024.0;
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["rss_before_MB"] = static_cast<double>(beforeKB) * 1024.0 / 1e6;
    state.counters["peak_rss_MB"] = peak / 1e6;
    // Address space reserved and never written is not resident: the growth of the virtual size.
    state.counters["address_space_growth_MB"] = static_cast<double>(addressKB) * 1024.0 / 1e6;
    state.counters["peak_rss_per_allowance"] =
        peak / (1.5 * static_cast<double>(bytes) + 64.0 * (1 << 20));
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
int RawConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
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
    int fd = RawConnect(PeerPort(state));
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<char> block(1 << 20);
    TParams params;
    BulkParams(params, LinesFor(state));
    std::string request = BuildPar("ZZSIM BULK", "0", &params);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    RawReply(fd, block);  // the replay peer records it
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
    int fd = RawConnect(PeerPort(state));
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    TParams params;
    BulkParams(params, LinesFor(state));
    std::string request = BuildPar("ZZSIM BULK", "0", &params);
    std::vector<char> kept(static_cast<std::size_t>(state.range(0)) * 1'000'000 + (1 << 20), 1);
    {
        std::vector<char> block(1 << 20);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        RawReply(fd, block);  // the replay peer records it
    }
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
// same changes of load on the host; the report gives the median of each. Arguments: megabytes,
// peer (0 orvane-sim, 1 the replay peer).
#define KESTRINE_SIZES(b)                  \
    b->ArgsProduct({{5, 50, 500}, {0, 1}}) \
        ->Unit(benchmark::kMillisecond)    \
        ->UseRealTime()                    \
        ->MinTime(1.0)                     \
        ->Repetitions(5)                   \
        ->ReportAggregatesOnly(true)
KESTRINE_SIZES(BENCHMARK(BM_RawSocketRead));
KESTRINE_SIZES(BENCHMARK(BM_RawSocketReadKeepingTheBytes));
KESTRINE_SIZES(BENCHMARK(BM_tCallReusingItsString));
KESTRINE_SIZES(BENCHMARK(BM_tCallFreshString));
KESTRINE_SIZES(BENCHMARK_CAPTURE(BM_Broker, strCallKept, 0));
KESTRINE_SIZES(BENCHMARK_CAPTURE(BM_Broker, strCall, 1));
KESTRINE_SIZES(BENCHMARK_CAPTURE(BM_Broker, pchCall, 2));
KESTRINE_SIZES(BENCHMARK_CAPTURE(BM_Broker, lstCall, 3));
KESTRINE_SIZES(BENCHMARK_CAPTURE(BM_Broker, Call, 4));
#undef KESTRINE_SIZES
#define KESTRINE_PEAK(name, how)                  \
    BENCHMARK_CAPTURE(BM_PeakResident, name, how) \
        ->Args({5, 1})                            \
        ->Args({50, 1})                           \
        ->Args({270, 1})                          \
        ->Args({500, 1})                          \
        ->Unit(benchmark::kMillisecond)           \
        ->UseRealTime()                           \
        ->Iterations(1)
KESTRINE_PEAK(strCallKept, 0);
KESTRINE_PEAK(strCall, 1);
KESTRINE_PEAK(pchCall, 2);
KESTRINE_PEAK(lstCall, 3);
KESTRINE_PEAK(Call, 4);
#undef KESTRINE_PEAK

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--read-once") == 0) {
        return ReadOnce(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());  // a flag given later still wins
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    ServerPort();  // both before any thread of this process
    ReplayPort();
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

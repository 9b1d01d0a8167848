// The detail display's order query for a busy station: 100,000 orders inside one 100-day range
// (about 25 MB of reply) from orvane-sim on loopback. Measured: pressing Display until the main
// grid is filled and painted, against a raw socket read of the same reply from the same server in
// the same run; then sorting the filled grid by a text, a numeric and a date column, each against
// std::stable_sort of the same keys read from the same cells and converted once, and writing it
// as CSV against a copy of the file. The server runs in a child process, so the resident memory
// reported is the client's own. The Display and its raw read also run against the replay peer
// (the second benchmark argument 1; 0 is orvane-sim), which serves the recorded reply at socket
// speed, so the client's own cost is not hidden behind the server making the reply; CPU is the
// whole process's (every thread).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDateEdit>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/detail_display.h"
#include "app/program.h"
#include "bench/raw_client.h"
#include "bench/replay_peer.h"
#include "broker/carrowin.h"
#include "broker/cipher.h"
#include "broker/user_interface.h"
#include "grid/cell_text_reader.h"
#include "signon/sign_on.h"
#include "sim/demo_data.h"
#include "sim/demo_orders.h"
#include "sim/order_store.h"
#include "sim/sim_database.h"
#include "sim/sim_options.h"
#include "sim/sim_server.h"
#include "sim/user_store.h"

namespace {

using namespace kestrine;

constexpr int kBusyOrders = 100'000;

int gPort = 0;        // orvane-sim
int gReplayPort = 0;  // the replay peer in front of it
std::filesystem::path gFolder;

int PeerPort(const benchmark::State& state) {
    return state.range(0) == 0 ? gPort : gReplayPort;
}

// CPU time of every thread of this process so far, in milliseconds.
double ProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

const std::string kBeg = "3210101";
const std::string kEnd = "3210411";

double PeakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
}

// What the process holds resident now.
double RssMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) * 1024.0 / 1e6;
        }
    }
    return 0;
}

double gReplyMB = 0;

void BM_RawSocketRead(benchmark::State& state) {
    const int fd = ConnectTo(PeerPort(state));
    std::vector<char> block(65536);
    const TCipherTable& table = TCipherTable::Default();
    Exchange(fd, RpcRequest("YQS AV CODE", {CipherEncode("DEMO1PAT;PATVERIFY1", table)}), block);
    Exchange(fd, RpcRequest("ZNV CREATE CONTEXT", {CipherEncode("KWYHL GUI", table)}), block);
    const std::string query = RpcRequest("KWYHL LIST", {kBeg, kEnd, "", "", ""});
    std::size_t bytes = Exchange(fd, query, block);  // the replay peer records it
    const double cpuBefore = ProcessCpuMs();
    for (auto _ : state) {
        bytes = Exchange(fd, query, block);
        if (bytes < 1000) {
            state.SkipWithError("the order reply failed");
            break;
        }
    }
    state.counters["process_cpu_ms"] =
        (ProcessCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
    close(fd);
    gReplyMB = static_cast<double>(bytes) / 1e6;
    state.counters["reply_MB"] = gReplyMB;
}
BENCHMARK(BM_RawSocketRead)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// One signed-on window for the display benchmarks.
struct TDisplay {
    explicit TDisplay(int port) {
        InstallSignOn();
        Broker.SetServer("127.0.0.1");
        Broker.SetListenerPort(port);
        Broker.SetAccessVerifyCodes("DEMO1PAT;PATVERIFY1");
        Broker.SetConnected(true);
        // A user in the United States, whatever the machine's locale: the window writes the
        // dates as M/d/yy and its grid reads them back in that same form when it sorts.
        Window = std::make_unique<TfrmDataTool>(Broker);
        Window->SetDateLocale(TDateLocale::English());
        Window->show();
        QApplication::processEvents();
        Window->dtpkrBegDate->setDate(QDate(2021, 1, 1));
        Window->dtpkrEndDate->setDate(QDate(2021, 4, 11));
    }
    void Display() {
        Window->btnDisplayClick();
        Window->GrdMain->viewport()->repaint();
    }
    TCarrowin Broker;
    std::unique_ptr<TfrmDataTool> Window;
};

std::unique_ptr<TDisplay> gDisplay;        // on orvane-sim: the sorts and the export use it
std::unique_ptr<TDisplay> gReplayDisplay;  // on the replay peer

TDisplay& Shared() {
    if (!gDisplay) {
        gDisplay = std::make_unique<TDisplay>(gPort);
    }
    return *gDisplay;
}

TDisplay& ForPeer(const benchmark::State& state) {
    if (state.range(0) == 0) {
        return Shared();
    }
    if (!gReplayDisplay) {
        gReplayDisplay = std::make_unique<TDisplay>(gReplayPort);
        gReplayDisplay->Display();  // the replay peer records the reply
    }
    return *gReplayDisplay;
}

void BM_DisplayFilledAndPainted(benchmark::State& state) {
    TDisplay& d = ForPeer(state);
    const double before = PeakRssMB();
    double afterFirst = 0;
    const double cpuBefore = ProcessCpuMs();
    for (auto _ : state) {
        d.Display();
        if (afterFirst == 0) {
            afterFirst = PeakRssMB();
        }
    }
    state.counters["process_cpu_ms"] =
        (ProcessCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
    const int rows = d.Window->lblDisRecFound->text().toInt();
    if (rows != kBusyOrders) {
        state.SkipWithError("the grid does not hold every order");
    }
    state.counters["rows"] = rows;
    // MB are 10^6 bytes; the reply is the raw read's, so that benchmark runs first.
    state.counters["RSS_window_MB"] = before;
    state.counters["peak_first_MB"] = afterFirst;
    state.counters["peak_MB"] = PeakRssMB();
    state.counters["held_MB"] = RssMB();
    if (gReplyMB > 0) {
        state.counters["peak_per_reply"] = PeakRssMB() / gReplyMB;
    }
}
// The memory figures are the first Display's on orvane-sim (argument 0), which runs first.
BENCHMARK(BM_DisplayFilledAndPainted)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The filled grid in the order of the "IEN 442" column, the same starting order for every sort.
TSortGrid& GridFromIenOrder() {
    TDisplay& d = Shared();
    TSortGrid& grid = *d.Window->GrdMain;
    if (grid.RowCount() < kBusyOrders) {
        d.Display();
    }
    grid.SortOptions().SetSortStyle(ssNormal);
    grid.SortColumn(kIenColumn);
    return grid;
}

// SortColumn: the keys read from the cells, converted, sorted, and the rows moved. The window's
// grid keeps the selection on the selected row's data, and moving it there is a click, which
// asks the server for that order's items: that is measured once on its own, and the sorts by
// each style are measured without it.
void SortBy(benchmark::State& state, int column, TSortStyle style, bool keepSelection = false) {
    TSortOptions& options = Shared().Window->GrdMain->SortOptions();
    const bool kept = options.KeepSelection();
    options.SetKeepSelection(keepSelection);
    for (auto _ : state) {
        state.PauseTiming();
        TSortGrid& grid = GridFromIenOrder();
        grid.SortOptions().SetSortStyle(style);
        state.ResumeTiming();
        grid.SortColumn(column);
    }
    GridFromIenOrder();
    options.SetKeepSelection(kept);
}

template <typename Key>
void StableSortByKey(std::vector<std::pair<Key, int32_t>>& keyed) {
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keyed.data());
}

// Baseline: the same keys read from the same cells and converted once (texts folded as the
// grid folds them, numbers and moments read as the window's grid reads them), then std::stable_sort
// of (key, row) pairs. The rows are not moved.
void StableSortKeys(benchmark::State& state, int column, TSortStyle style) {
    int unread = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const TSortGrid& grid = GridFromIenOrder();
        const int n = grid.RowCount() - 1;
        state.ResumeTiming();
        if (style == ssNormal) {
            std::string folded;
            for (int r = 1; r <= n; ++r) {
                folded += grid.CellView(column, r);
            }
            std::vector<std::pair<std::string_view, int32_t>> keyed(static_cast<size_t>(n));
            size_t at = 0;
            for (int r = 1; r <= n; ++r) {
                const size_t size = grid.CellView(column, r).size();
                for (size_t i = at; i < at + size; ++i) {
                    const char c = folded[i];
                    folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                }
                keyed[r - 1] = {std::string_view(folded.data() + at, size), r};
                at += size;
            }
            StableSortByKey(keyed);
            continue;
        }
        const TCellTextReader reader(Shared().Window->DateLocale());
        if (style == ssNumeric) {
            std::vector<std::pair<double, int32_t>> keyed(static_cast<size_t>(n));
            for (int r = 1; r <= n; ++r) {
                unread += !reader.ReadFloat(grid.CellView(column, r), keyed[r - 1].first);
                keyed[r - 1].second = r;
            }
            StableSortByKey(keyed);
        } else {
            std::vector<std::pair<int64_t, int32_t>> keyed(static_cast<size_t>(n));
            for (int r = 1; r <= n; ++r) {
                unread += !reader.ReadDateTime(grid.CellView(column, r), keyed[r - 1].first);
                keyed[r - 1].second = r;
            }
            StableSortByKey(keyed);
        }
    }
    // Keys that do not read as the style's values (the sort would compare them as text).
    state.counters["unread_keys"] = unread / static_cast<double>(state.iterations());
}

constexpr int kVendorColumn = 11;
constexpr int kCostColumn = 4;

void BM_SortVendorText(benchmark::State& state) {
    SortBy(state, kVendorColumn, ssNormal);
}
void BM_StableSortVendorText(benchmark::State& state) {
    StableSortKeys(state, kVendorColumn, ssNormal);
}
void BM_SortCostNumeric(benchmark::State& state) {
    SortBy(state, kCostColumn, ssNumeric);
}
void BM_StableSortCostNumeric(benchmark::State& state) {
    StableSortKeys(state, kCostColumn, ssNumeric);
}
void BM_SortDate(benchmark::State& state) {
    SortBy(state, kDateColumn, ssDateTime);
}
void BM_StableSortDate(benchmark::State& state) {
    StableSortKeys(state, kDateColumn, ssDateTime);
}
void BM_SortDateKeepingSelection(benchmark::State& state) {
    SortBy(state, kDateColumn, ssDateTime, true);
}
BENCHMARK(BM_SortVendorText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StableSortVendorText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SortCostNumeric)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StableSortCostNumeric)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SortDate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StableSortDate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SortDateKeepingSelection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The whole grid, heading row included, quoted where a cell needs it, into a file.
void BM_SaveToCSV(benchmark::State& state) {
    TSortGrid& grid = *Shared().Window->GrdMain;
    const std::string path = (gFolder / "orders.csv").string();
    for (auto _ : state) {
        grid.SaveToCSV(path);
    }
    state.counters["csv_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_SaveToCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Baseline: cp of the written file (read and written once, no formatting).
void BM_CopyFileOfCsvSize(benchmark::State& state) {
    const std::string from = (gFolder / "orders.csv").string();
    const std::string command = "cp '" + from + "' '" + (gFolder / "copy.csv").string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
        }
    }
}
BENCHMARK(BM_CopyFileOfCsvSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The data file with the demo users and the busy station, made once per run.
std::string MakeDataFile() {
    const std::string path = (gFolder / "busy.db").string();
    sim::SimDatabase db(path);
    sim::UserStore users(db);
    sim::OrderStore orders(db);
    db.Execute("BEGIN");
    sim::SeedDemoData(users);
    sim::DemoOrderOptions options;
    options.SpreadOrders = 0;
    options.BusyOrders = kBusyOrders;
    sim::SeedDemoOrders(orders, options);
    db.Execute("COMMIT");
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    gFolder = std::filesystem::temp_directory_path() /
              ("kestrine-bench-display-" + std::to_string(getpid()));
    std::filesystem::create_directories(gFolder);
    int ports[2];
    if (pipe(ports) != 0) {
        return 1;
    }
    const pid_t server = fork();
    if (server == 0) {
        close(ports[0]);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        sim::SimOptions options;
        options.DataFile = MakeDataFile();
        sim::SimServer sim(options);
        const int port = sim.Start();
        if (write(ports[1], &port, sizeof port) != sizeof port) {
            _exit(1);
        }
        int signal = 0;
        sigwait(&stop, &signal);
        sim.Stop();
        _exit(0);
    }
    close(ports[1]);
    if (read(ports[0], &gPort, sizeof gPort) != sizeof gPort) {
        return 1;
    }
    gReplayPort = replay::StartReplayPeer(gPort);  // still before any thread of this process
    int status = 0;
    {
        KeepLargeBlocksMapped();  // as the program sets it at its start
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        gReplayDisplay.reset();
        gDisplay.reset();
    }
    kill(server, SIGTERM);
    waitpid(server, &status, 0);
    std::filesystem::remove_all(gFolder);
    return 0;
}

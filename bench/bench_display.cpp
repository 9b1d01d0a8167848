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
#include "bench/busy_station.h"
#include "bench/raw_client.h"
#include "bench/replay_peer.h"
#include "bench/sort_baseline.h"
#include "broker/carrowin.h"
#include "broker/cipher.h"
#include "broker/user_interface.h"
#include "grid/cell_text_reader.h"
#include "orders/display_logic.h"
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

double CpuMs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}
// CPU time of every thread of this process so far, in milliseconds.
double ProcessCpuMs() {
    return CpuMs(RUSAGE_SELF);
}
// CPU time of the children waited for so far (the shell and cp), in milliseconds.
double ChildrenCpuMs() {
    return CpuMs(RUSAGE_CHILDREN);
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

// ---- sorts of the display's own data, at 100,000 rows and ten times that

constexpr int kTenfold = 10 * kBusyOrders;
std::unique_ptr<TSortGrid> gTenfold;

// The window's grid after a Display; with `rows` of kTenfold, the window's rows ten times over
// (each order ten times) in a grid of their own, set up as the window sets up its grid: each
// column sorts by its type, the dates read in the window's form, keys that do not read first.
TSortGrid& DisplayGrid(int rows) {
    TDisplay& d = Shared();
    TSortGrid& window = *d.Window->GrdMain;
    if (window.RowCount() < kBusyOrders) {
        d.Display();
    }
    if (rows != kTenfold) {
        return window;
    }
    if (!gTenfold) {
        std::string lines;
        for (int r = 1; r < window.RowCount(); ++r) {
            for (int c = 0; c < kOrderColumns; ++c) {
                if (c > 0) {
                    lines += '^';
                }
                lines += window.CellView(c, r);
            }
            lines += "\r\n";
        }
        std::string text;
        text.reserve(lines.size() * (kTenfold / kBusyOrders));
        for (int k = 0; k < kTenfold / kBusyOrders; ++k) {
            text += lines;
        }
        std::vector<int> pieces(kOrderColumns);
        for (int c = 0; c < kOrderColumns; ++c) {
            pieces[c] = c + 1;
        }
        gTenfold = std::make_unique<TSortGrid>();
        gTenfold->resize(880, 236);
        gTenfold->SetCellDates(&d.Window->DateLocale());
        gTenfold->SetOnGetSortStyle(
            [](QObject*, int col, TSortStyle& style) { style = OrderColumns()[col].Sort; });
        gTenfold->BeginUpdate();
        gTenfold->SetColCount(kOrderColumns);
        gTenfold->SetRowsFromText(1, std::move(text), pieces);
        gTenfold->EndUpdate();
    }
    return *gTenfold;
}

// The grid in the order of the "IEN 442" column, the same starting order for every sort.
TSortGrid& GridFromIenOrder(int rows = kBusyOrders) {
    TSortGrid& grid = DisplayGrid(rows);
    grid.SortOptions().SetSecondaryIndex("");
    grid.SortColumn(kIenColumn);
    return grid;
}

constexpr int kVendorColumn = 11;
constexpr int kCostColumn = 4;
constexpr int kStatusColumn = 5;

struct TDisplaySort {
    int Column;
    int Secondary;  // -1: none
};
const TDisplaySort kByVendor{kVendorColumn, -1};
const TDisplaySort kByCost{kCostColumn, -1};
const TDisplaySort kByDate{kDateColumn, -1};
const TDisplaySort kByStatusThenVendor{kStatusColumn, kVendorColumn};

void SetSecondary(TSortGrid& grid, const TDisplaySort& s) {
    grid.SortOptions().SetSecondaryIndex(s.Secondary < 0 ? "" : std::to_string(s.Secondary));
}

// SortColumn: the keys read from the cells, converted, sorted, and the rows moved. The window's
// grid keeps the selection on the selected row's data, and moving it there is a click, which
// asks the server for that order's items: that is measured once on its own, and the sorts by
// each style are measured without it.
void SortBy(benchmark::State& state, const TDisplaySort& s, bool keepSelection = false) {
    const int rows = static_cast<int>(state.range(0));
    TSortOptions& options = DisplayGrid(rows).SortOptions();
    const bool kept = options.KeepSelection();
    options.SetKeepSelection(keepSelection);
    for (auto _ : state) {
        state.PauseTiming();
        TSortGrid& grid = GridFromIenOrder(rows);
        SetSecondary(grid, s);
        state.ResumeTiming();
        grid.SortColumn(s.Column);
    }
    GridFromIenOrder(rows);
    options.SetKeepSelection(kept);
}

// Baseline (bench/sort_baseline.h): the same keys read from the same cells and converted once,
// numbers and moments as the window's grid reads them, then std::stable_sort of (key, row)
// pairs. The rows are not moved.
void StableSortKeys(benchmark::State& state, const TDisplaySort& s) {
    const int rows = static_cast<int>(state.range(0));
    const TSortStyle style = OrderColumns()[s.Column].Sort;
    int unread = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const TSortGrid& grid = GridFromIenOrder(rows);
        state.ResumeTiming();
        // Texts need no reader: none is made for them.
        unread += style == ssNormal
                      ? bench::StableSortOfKeys(grid, s.Column, s.Secondary, style,
                                                TCellTextReader::Machine())
                      : bench::StableSortOfKeys(grid, s.Column, s.Secondary, style,
                                                TCellTextReader(Shared().Window->DateLocale()));
    }
    // Keys that do not read as the style's values (the sort would compare them as text).
    state.counters["unread_keys"] = unread / static_cast<double>(state.iterations());
}

void BM_SortVendorText(benchmark::State& state) {
    SortBy(state, kByVendor);
}
void BM_StableSortVendorText(benchmark::State& state) {
    StableSortKeys(state, kByVendor);
}
void BM_SortCostNumeric(benchmark::State& state) {
    SortBy(state, kByCost);
}
void BM_StableSortCostNumeric(benchmark::State& state) {
    StableSortKeys(state, kByCost);
}
void BM_SortDate(benchmark::State& state) {
    SortBy(state, kByDate);
}
void BM_StableSortDate(benchmark::State& state) {
    StableSortKeys(state, kByDate);
}
void BM_SortStatusThenVendor(benchmark::State& state) {
    SortBy(state, kByStatusThenVendor);
}
void BM_StableSortStatusThenVendor(benchmark::State& state) {
    StableSortKeys(state, kByStatusThenVendor);
}
void BM_SortDateKeepingSelection(benchmark::State& state) {
    SortBy(state, kByDate, true);
}
// Ten rounds of each sort at 100,000 rows, three at 1,000,000.
#define KESTRINE_DISPLAY_SORT(f)                                                                  \
    BENCHMARK(f)->Arg(kBusyOrders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10); \
    BENCHMARK(f)->Arg(kTenfold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
KESTRINE_DISPLAY_SORT(BM_SortVendorText);
KESTRINE_DISPLAY_SORT(BM_StableSortVendorText);
KESTRINE_DISPLAY_SORT(BM_SortCostNumeric);
KESTRINE_DISPLAY_SORT(BM_StableSortCostNumeric);
KESTRINE_DISPLAY_SORT(BM_SortDate);
KESTRINE_DISPLAY_SORT(BM_StableSortDate);
KESTRINE_DISPLAY_SORT(BM_SortStatusThenVendor);
KESTRINE_DISPLAY_SORT(BM_StableSortStatusThenVendor);
#undef KESTRINE_DISPLAY_SORT
BENCHMARK(BM_SortDateKeepingSelection)
    ->Arg(kBusyOrders)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The whole grid, heading row included, quoted where a cell needs it, into a file.
void BM_SaveToCSV(benchmark::State& state) {
    TSortGrid& grid = DisplayGrid(kBusyOrders);  // filled, also when run alone
    const std::string path = (gFolder / "orders.csv").string();
    const double cpuBefore = ProcessCpuMs();
    for (auto _ : state) {
        grid.SaveToCSV(path);
    }
    state.counters["process_cpu_ms"] =
        (ProcessCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["csv_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_SaveToCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Baseline: cp of the written file (read and written once, no formatting).
void BM_CopyFileOfCsvSize(benchmark::State& state) {
    const std::string from = (gFolder / "orders.csv").string();
    if (!std::filesystem::exists(from)) {
        DisplayGrid(kBusyOrders).SaveToCSV(from);  // run without the export's benchmark
    }
    const std::string command = "cp '" + from + "' '" + (gFolder / "copy.csv").string() + "'";
    const double cpuBefore = ChildrenCpuMs();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
        }
    }
    state.counters["child_cpu_ms"] =
        (ChildrenCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CopyFileOfCsvSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The data file with the demo users and the busy station, made once per run.
std::string MakeDataFile() {
    return MakeBusyStationFile((gFolder / "busy.db").string(), kBusyOrders);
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
        gTenfold.reset();
        gReplayDisplay.reset();
        gDisplay.reset();
    }
    kill(server, SIGTERM);
    waitpid(server, &status, 0);
    std::filesystem::remove_all(gFolder);
    return 0;
}

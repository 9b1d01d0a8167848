// The detail display's order query for a busy station: 100,000 orders inside one 100-day range
// (about 25 MB of reply) from orvane-sim on loopback. Measured: pressing Display until the main
// grid is filled and painted, against a raw socket read of the same reply from the same server in
// the same run; then sorting the filled grid by a text, a numeric and a date column and writing
// it as CSV. The server runs in a child process, so the peak resident memory reported is the
// client's own.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDateEdit>
#include <QLabel>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/detail_display.h"
#include "bench/raw_client.h"
#include "broker/carrowin.h"
#include "broker/cipher.h"
#include "broker/user_interface.h"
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

int gPort = 0;
std::filesystem::path gFolder;

std::string Request(const std::string& name, const std::vector<std::string>& literals) {
    std::string r = "[ZNV]11302" + std::string(1, '\x01') + "0" + std::string(1, char(name.size())) +
                    name + "5";
    for (const std::string& l : literals) {
        r += "0" + LPack(l) + "f";
    }
    if (literals.empty()) {
        r += "4f";
    }
    return r + "\x04";
}

const std::string kBeg = "3210101";
const std::string kEnd = "3210411";

double PeakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_RawSocketRead(benchmark::State& state) {
    const int fd = ConnectTo(gPort);
    std::vector<char> block(65536);
    const TCipherTable& table = TCipherTable::Default();
    Exchange(fd, Request("YQS AV CODE", {CipherEncode("DEMO1PAT;PATVERIFY1", table)}), block);
    Exchange(fd, Request("ZNV CREATE CONTEXT", {CipherEncode("KWYHL GUI", table)}), block);
    const std::string query = Request("KWYHL LIST", {kBeg, kEnd, "", "", ""});
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = Exchange(fd, query, block);
        if (bytes < 1000) {
            state.SkipWithError("the order reply failed");
            break;
        }
    }
    close(fd);
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RawSocketRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One signed-on window for the display benchmarks.
struct TDisplay {
    TDisplay() {
        InstallSignOn();
        Broker.SetServer("127.0.0.1");
        Broker.SetListenerPort(gPort);
        Broker.SetAccessVerifyCodes("DEMO1PAT;PATVERIFY1");
        Broker.SetConnected(true);
        Window = std::make_unique<TfrmDataTool>(Broker);
        // Two digits each, so that GNU sort finds the date's parts by position.
        TDateLocale dates = TDateLocale::English();
        dates.ShortDateFormat = "MM/dd/yy";
        Window->SetDateLocale(dates);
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

std::unique_ptr<TDisplay> gDisplay;

TDisplay& Shared() {
    if (!gDisplay) {
        gDisplay = std::make_unique<TDisplay>();
    }
    return *gDisplay;
}

void BM_DisplayFilledAndPainted(benchmark::State& state) {
    TDisplay& d = Shared();
    const double before = PeakRssMB();
    double afterFirst = 0;
    for (auto _ : state) {
        d.Display();
        if (afterFirst == 0) {
            afterFirst = PeakRssMB();
        }
    }
    state.counters["peak_RSS_first_MB"] = afterFirst;
    const int rows = d.Window->lblDisRecFound->text().toInt();
    if (rows != kBusyOrders) {
        state.SkipWithError("the grid does not hold every order");
    }
    state.counters["rows"] = rows;
    state.counters["peak_RSS_MB"] = PeakRssMB();
    state.counters["RSS_before_MB"] = before;
}
BENCHMARK(BM_DisplayFilledAndPainted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void SortBy(benchmark::State& state, int column, TSortStyle style) {
    TDisplay& d = Shared();
    TSortGrid& grid = *d.Window->GrdMain;
    if (grid.RowCount() < kBusyOrders) {
        d.Display();
    }
    for (auto _ : state) {
        state.PauseTiming();
        grid.SortOptions().SetSortStyle(ssNormal);
        grid.SortColumn(kIenColumn);  // the same starting order each time
        grid.SortOptions().SetSortStyle(style);
        state.ResumeTiming();
        grid.SortColumn(column);
    }
    grid.SortOptions().SetSortStyle(ssNormal);
}
void BM_SortVendorText(benchmark::State& state) {
    SortBy(state, 11, ssNormal);
}
void BM_SortCostNumeric(benchmark::State& state) {
    SortBy(state, 4, ssNumeric);
}
void BM_SortDate(benchmark::State& state) {
    SortBy(state, kDateColumn, ssDateTime);
}
BENCHMARK(BM_SortVendorText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SortCostNumeric)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SortDate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The grid's rows as caret lines, for GNU sort on the same keys.
std::string CaretLinesFile() {
    TSortGrid& grid = *Shared().Window->GrdMain;
    const std::string path = (gFolder / "rows.txt").string();
    std::ofstream out(path, std::ios::binary);
    for (int r = 1; r < grid.RowCount(); ++r) {
        for (int c = 0; c < grid.ColCount(); ++c) {
            out << (c ? "^" : "") << grid.CellView(c, r);
        }
        out << "\n";
    }
    return path;
}

void GnuSort(benchmark::State& state, const std::string& keys) {
    const std::string file = CaretLinesFile();
    const std::string command = "LC_ALL=C sort -t'^' " + keys + " '" + file + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sort failed");
        }
    }
}
void BM_GnuSortVendorText(benchmark::State& state) {
    GnuSort(state, "-k 12,12f");
}
void BM_GnuSortCostNumeric(benchmark::State& state) {
    GnuSort(state, "-k 5,5n");
}
void BM_GnuSortDate(benchmark::State& state) {
    // M/d/yy: year, then month, then day, numerically.
    GnuSort(state, "-k 2.7,2.8n -k 2.1,2.2n -k 2.4,2.5n");
}
BENCHMARK(BM_GnuSortVendorText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GnuSortCostNumeric)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GnuSortDate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SaveToCSV(benchmark::State& state) {
    TSortGrid& grid = *Shared().Window->GrdMain;
    const std::string path = (gFolder / "orders.csv").string();
    for (auto _ : state) {
        grid.SaveToCSV(path);
    }
    state.counters["csv_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_SaveToCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CopyFileOfCsvSize(benchmark::State& state) {
    const std::string from = (gFolder / "orders.csv").string();
    const std::string command =
        "cp '" + from + "' '" + (gFolder / "copy.csv").string() + "'";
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
    gFolder = std::filesystem::temp_directory_path() / ("kestrine-bench-display-" + std::to_string(getpid()));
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
    int status = 0;
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        gDisplay.reset();
    }
    kill(server, SIGTERM);
    waitpid(server, &status, 0);
    std::filesystem::remove_all(gFolder);
    return 0;
}

// `kestrine-cli orders` at 10,000, 100,000 and 1,000,000 orders of one 100-day range, against
// two baselines in the same run: raw_orders (a raw socket sending the same sign-on, context and
// order query and reading the whole reply, keeping nothing) and `sqlite3 -csv` writing the same
// rows from the simulator's data file. Each is a process of its own, its standard output going
// to /dev/null; its wall time, CPU (user + system) and peak resident memory are its own, from
// wait4. The server is one orvane-sim process per size. Prints every figure and ratio.
//
// Usage: bench_cli_orders [--repeats N] [--sizes N,N,...] [--benchmark_out=FILE] (other
// arguments are ignored, so that bench/run can pass Google Benchmark's). This program prints its
// own ratios; FILE gets an empty Google Benchmark report, so bench/ratios.py finds none there.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The internal dates of the busy station's 100 days, and the same days for sqlite3 and the CLI.
constexpr const char* kFrom = "3210101";
constexpr const char* kTo = "3210411";
constexpr const char* kSqlFrom = "20210101";
constexpr const char* kSqlTo = "20210411";

struct TRun {
    double Wall = 0;    // seconds
    double Cpu = 0;     // seconds, user + system
    double PeakMB = 0;  // resident, MB
    int Status = -1;
};

// Runs the program with standard output to `output` (or /dev/null), waits for it and returns
// what it cost.
TRun RunProcess(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    TRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    run.Cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.PeakMB = usage.ru_maxrss * 1024.0 / 1e6;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// orvane-sim serving the data file on a free port, stopped when this ends.
class TServer {
  public:
    explicit TServer(const fs::path& data) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const std::string dataText = data.string();
        const char* argv[] = {KESTRINE_ORVANE_SIM, "--port", "0", "--data",
                              dataText.c_str(),    nullptr};
        posix_spawn(&FPid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        // "orvane-sim listening on ADDR:PORT"
        std::string line;
        char c = 0;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(pipeFds[0]);
        const std::size_t colon = line.rfind(':');
        if (line.rfind("orvane-sim listening on ", 0) == 0 && colon != std::string::npos) {
            FPort = std::atoi(line.c_str() + colon + 1);
        }
    }
    ~TServer() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;
    int Port() const { return FPort; }

  private:
    pid_t FPid = 0;
    int FPort = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Range(std::vector<double> values, const char* format) {
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, format, values.front(), values.back());
    return text;
}

struct TFigures {
    std::vector<double> Wall, Cpu, Peak;
    void Add(const TRun& run) {
        Wall.push_back(run.Wall);
        Cpu.push_back(run.Cpu);
        Peak.push_back(run.PeakMB);
    }
};

// Least squares of y on x: slope, intercept and R².
struct TFit {
    double Slope = 0, Intercept = 0, R2 = 0;
};
TFit Fit(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
        syy += y[i] * y[i];
    }
    TFit fit;
    fit.Slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    fit.Intercept = (sy - fit.Slope * sx) / n;
    const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    fit.R2 = r * r;
    return fit;
}

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Each line as it is made, also into a file: a long run shows how far it has come.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int repeats = 5;
    std::vector<int> sizes = {10'000, 100'000, 1'000'000};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--benchmark_out=", 0) == 0) {
            if (FILE* report = std::fopen(a.substr(16).c_str(), "w")) {
                std::fputs("{\"benchmarks\": []}\n", report);
                std::fclose(report);
            }
        } else if (i + 1 == argc) {
            break;
        } else if (a == "--repeats") {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--sizes") {
            sizes.clear();
            std::istringstream in(argv[++i]);
            for (std::string n; std::getline(in, n, ',');) {
                sizes.push_back(std::atoi(n.c_str()));
            }
        }
    }
    std::string folderTemplate = (fs::temp_directory_path() / "kestrine-bench-cli-XXXXXX").string();
    if (mkdtemp(folderTemplate.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = folderTemplate;
    // The CLI's settings and codes stay out of the user's own.
    setenv("KESTRINE_SETTINGS_DIR", (folder / "settings").c_str(), 1);
    setenv("KESTRINE_ACCESS_CODE", "DEMO1PAT", 1);
    setenv("KESTRINE_VERIFY_CODE", "PATVERIFY1", 1);
    fs::create_directories(folder / "settings");

    std::printf(
        "kestrine-cli orders against raw_orders and sqlite3 -csv; %d runs of each, "
        "interleaved in a random order; medians, [min-max]; load average %.1f at start\n",
        repeats, LoadAverage());
    std::printf("%9s %9s | %-20s | %-20s | %-20s | %8s %8s %8s | %8s %8s\n", "orders", "reply_MB",
                "cli wall/cpu/peakMB", "raw wall/cpu/peakMB", "sqlite wall/cpu/peak", "wall/raw",
                "cpu/raw", "peak/rep", "wall/sql", "cpu/sql");
    std::vector<double> ordersAxis, cliCpu, cliWall;
    bool allMet = true;
    std::mt19937 shuffle(442);
    for (const int orders : sizes) {
        const fs::path data = folder / ("orders-" + std::to_string(orders) + ".db");
        const TRun made = RunProcess({KESTRINE_ORVANE_SIM, "--init-demo", "--data", data.string(),
                                      "--orders", std::to_string(orders)});
        if (made.Status != 0) {
            std::fprintf(stderr, "orvane-sim --init-demo failed (%d)\n", made.Status);
            return 1;
        }
        TServer server(data);
        if (server.Port() == 0) {
            std::fprintf(stderr, "orvane-sim did not start\n");
            return 1;
        }
        const std::string port = std::to_string(server.Port());
        const std::vector<std::string> cli = {
            KESTRINE_CLI, "orders",     "--server", "127.0.0.1:" + port,
            "--from",     "2021-01-01", "--to",     "2021-04-11",
            "--timeout",  "3600",       "--quiet"};
        std::vector<std::string> empty = cli;  // a range without orders: what the process holds
        empty[5] = "2019-01-01";
        empty[7] = "2019-01-02";
        const std::vector<std::string> raw = {KESTRINE_RAW_ORDERS, port, kFrom, kTo};
        const std::string query =
            std::string(
                "SELECT o.order_date, o.total_cost, o.agent, o.primary_2237, "
                "o.liq_amount, o.ien, o.approver, o.cost_center, o.vendor, o.line_count, "
                "o.station, o.fob, o.method, o.po_number, o.status, o.fcp, o.ship_to, "
                "o.card_holder, '', '', '' FROM purchase_order o WHERE o.order_date "
                "BETWEEN ") +
            kSqlFrom + " AND " + kSqlTo + " ORDER BY o.order_date, o.ien";
        const std::vector<std::string> sqlite = {"sqlite3", "-csv", data.string(), query};

        // The reply's size, from one raw read.
        const fs::path sizeFile = folder / "reply-size";
        RunProcess(raw, sizeFile.string());
        double replyMB = 0;
        if (FILE* f = std::fopen(sizeFile.c_str(), "r")) {
            unsigned long long bytes = 0;
            if (std::fscanf(f, "%llu", &bytes) == 1) {
                replyMB = static_cast<double>(bytes) / 1e6;
            }
            std::fclose(f);
        }
        TFigures c, r, s, e;
        for (int rep = 0; rep < repeats; ++rep) {
            std::vector<int> order = {0, 1, 2, 3};
            std::shuffle(order.begin(), order.end(), shuffle);
            for (const int which : order) {
                const TRun run = RunProcess(which == 0   ? cli
                                            : which == 1 ? raw
                                            : which == 2 ? sqlite
                                                         : empty);
                if (run.Status != 0) {
                    std::fprintf(stderr, "a run failed with status %d\n", run.Status);
                    return 1;
                }
                (which == 0 ? c : which == 1 ? r : which == 2 ? s : e).Add(run);
            }
        }
        const double peakGrowth = Median(c.Peak) - Median(e.Peak);
        const double wallRatio = Median(c.Wall) / Median(r.Wall);
        const double cpuRatio = Median(c.Cpu) / Median(r.Cpu);
        const double peakRatio = peakGrowth / replyMB;
        std::printf(
            "%9d %9.1f | %6.3f %6.3f %6.1f | %6.3f %6.3f %6.1f | %6.3f %6.3f %6.1f | "
            "%8.2f %8.2f %8.2f | %8.2f %8.2f\n",
            orders, replyMB, Median(c.Wall), Median(c.Cpu), Median(c.Peak), Median(r.Wall),
            Median(r.Cpu), Median(r.Peak), Median(s.Wall), Median(s.Cpu), Median(s.Peak), wallRatio,
            cpuRatio, peakRatio, Median(c.Wall) / Median(s.Wall), Median(c.Cpu) / Median(s.Cpu));
        std::printf(
            "%9s %9s   cli wall %s cpu %s; raw wall %s cpu %s; the process without "
            "orders holds %.1f MB, so the reply costs %.1f MB of peak\n",
            "", "", Range(c.Wall, "[%.3f-%.3f]").c_str(), Range(c.Cpu, "[%.3f-%.3f]").c_str(),
            Range(r.Wall, "[%.3f-%.3f]").c_str(), Range(r.Cpu, "[%.3f-%.3f]").c_str(),
            Median(e.Peak), peakGrowth);
        const bool met = wallRatio <= 1.15 && cpuRatio <= 4 && peakRatio <= 2;
        allMet = allMet && met;
        std::printf("%9s %9s   goals wall <= 1.15 x raw, CPU <= 4 x raw, peak <= 2 x reply: %s\n",
                    "", "", met ? "met" : "NOT met");
        ordersAxis.push_back(orders);
        cliCpu.push_back(Median(c.Cpu) - Median(e.Cpu));
        cliWall.push_back(Median(c.Wall) - Median(e.Wall));
    }
    if (ordersAxis.size() >= 2) {
        const TFit cpu = Fit(ordersAxis, cliCpu);
        const TFit wall = Fit(ordersAxis, cliWall);
        std::printf(
            "linear fit of the CLI's cost above the run without orders: CPU %.3f us per "
            "order + %.3f s (R^2 %.4f), wall %.3f us per order + %.3f s (R^2 %.4f)\n",
            cpu.Slope * 1e6, cpu.Intercept, cpu.R2, wall.Slope * 1e6, wall.Intercept, wall.R2);
        for (std::size_t i = 0; i < ordersAxis.size(); ++i) {
            std::printf("  %9.0f orders: CPU %.3f us per order, wall %.3f us per order\n",
                        ordersAxis[i], cliCpu[i] / ordersAxis[i] * 1e6,
                        cliWall[i] / ordersAxis[i] * 1e6);
        }
    }
    std::printf("every goal met at every size: %s; load average %.1f at the end\n",
                allMet ? "yes" : "no", LoadAverage());
    fs::remove_all(folder);
    // A goal not met is reported, not a failure of the run.
    return 0;
}

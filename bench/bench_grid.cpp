// The sortable grid with order rows of 21 columns: loading (from result lines, by comma texts,
// cell by cell), sorting by a text, a numeric and a date column and with one secondary column
// at 10k, 100k and 1M rows, the sort as a whole process against GNU sort, writing the CSV,
// painting a screen. Baselines in the same run: a copy of the reply text into fresh memory,
// std::stable_sort of the same keys converted once, GNU sort of the same file by the same key,
// and a copy of a file of the CSV's size. Heap figures come from a counting operator new.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QPixmap>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "broker/reply_reader.h"
#include "grid/csv_writer.h"
#include "grid/widgets/locale_text.h"
#include "grid/widgets/sort_grid.h"
#include "tests/grid_widgets/purchase_orders.h"

#include "bench/heap_counter.h"
#include "bench/sort_baseline.h"

namespace kestrine {
namespace {

constexpr int kRows = 100000;
// Columns of the order grid and their fields in the caret lines (field = column + 1).
constexpr int kPoCol = 2;
constexpr int kDateCol = 1;
constexpr int kCostCol = 4;
constexpr int kStatusCol = 5;
constexpr int kVendorCol = 11;

struct TData {
    std::vector<std::vector<std::string>> Rows;  // header first
    std::vector<std::string> CommaTexts;         // one per row, for AssignRowsByStrings
    std::string LinesFile;                       // the data rows as caret lines, for GNU sort
    std::string ReplyText;  // the data rows as a reply's text: caret lines ending in CR LF
    size_t TextBytes = 0;
    QTemporaryDir Dir;
};

std::string CommaValue(const std::string& cell) {
    if (cell.find_first_of(" ,\"\t") == std::string::npos && !cell.empty()) {
        return cell;
    }
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
}

TData& Data() {
    static TData* data = [] {
        auto* d = new TData;
        d->Rows = testing::PurchaseOrders(kRows, 42);
        std::ofstream lines(d->Dir.filePath("orders.txt").toStdString(), std::ios::binary);
        for (size_t r = 0; r < d->Rows.size(); ++r) {
            std::string comma;
            std::string caret;
            for (size_t c = 0; c < d->Rows[r].size(); ++c) {
                const std::string& cell = d->Rows[r][c];
                d->TextBytes += cell.size();
                if (c > 0) {
                    comma += ',';
                    caret += '^';
                }
                comma += CommaValue(cell);
                caret += cell;
            }
            d->CommaTexts.push_back(std::move(comma));
            if (r > 0) {
                lines << caret << '\n';
                d->ReplyText += caret;
                d->ReplyText += "\r\n";
            }
        }
        d->LinesFile = d->Dir.filePath("orders.txt").toStdString();
        return d;
    }();
    return *data;
}

// One loaded grid shared by the sorting benchmarks.
TSortGrid& LoadedGrid() {
    static TSortGrid* grid = [] {
        auto* g = new TSortGrid;
        g->resize(880, 236);
        g->AssignRowsByStrings(Data().CommaTexts);
        return g;
    }();
    return *grid;
}

void SetCounters(benchmark::State& state, long long before, long long peak) {
    double text = static_cast<double>(Data().TextBytes);
    state.counters["text_MB"] = text / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak - before) / 1e6;
    state.counters["peak_per_text"] = static_cast<double>(peak - before) / text;
}

// Each field of a caret line to its column: piece c + 1 to column c, all 21.
const std::vector<int>& PieceOfEachColumn() {
    static const std::vector<int> pieces = [] {
        std::vector<int> p(21);
        for (int c = 0; c < 21; ++c) {
            p[c] = c + 1;
        }
        return p;
    }();
    return pieces;
}

// Gives the heap's free pages back to the system, so that what the next timing allocates is
// first touched in it, whatever earlier rounds freed (glibc serves a large block from pages
// it kept once a block of that size was freed).
void FreshHeap() {
    malloc_trim(0);
}

// Times fill(grid, reply) on a fresh grid each round; reply is a copy of the reply's text made
// before the timing (as the broker hands it over) when withReply is set, else empty. The heap
// the grid holds in the end (the reply's text included, if it keeps it) and its peak are taken
// outside the timing.
template <typename Fill>
void MeasureLoad(benchmark::State& state, Fill fill, bool withReply = false) {
    long long held = 0;
    long long peak = 0;
    long long before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        before = gHeapNow.load();
        gHeapPeak = before;
        std::string reply = withReply ? Data().ReplyText : std::string();
        auto grid = std::make_unique<TSortGrid>();
        grid->resize(880, 236);
        FreshHeap();
        state.ResumeTiming();
        fill(*grid, reply);
        state.PauseTiming();
        held = gHeapNow.load() - before;
        peak = gHeapPeak.load();
        grid.reset();
        state.ResumeTiming();
    }
    SetCounters(state, before, peak);
    state.counters["held_MB"] = static_cast<double>(held) / 1e6;
    state.counters["held_per_text"] =
        static_cast<double>(held) / static_cast<double>(Data().TextBytes);
}

void BM_LoadAssignRowsByStrings(benchmark::State& state) {
    const TData& data = Data();
    MeasureLoad(state,
                [&](TSortGrid& grid, std::string&) { grid.AssignRowsByStrings(data.CommaTexts); });
}
BENCHMARK(BM_LoadAssignRowsByStrings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The detail display's fill from the reply: the reply's text taken over by the grid, split
// into result lines and every row pointed at its line in one pass (21 pieces to 21 columns).
void BM_LoadFromText(benchmark::State& state) {
    MeasureLoad(
        state,
        [&](TSortGrid& grid, std::string& reply) {
            grid.BeginUpdate();
            grid.SetColCount(21);
            grid.SetRowsFromText(1, std::move(reply), PieceOfEachColumn());
            grid.EndUpdate();
        },
        true);
}
BENCHMARK(BM_LoadFromText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// From line views into the reply's text (ForEachResultLine), every row taking copies of its
// cells.
void BM_LoadFromPieces(benchmark::State& state) {
    const TData& data = Data();
    MeasureLoad(state, [&](TSortGrid& grid, std::string&) {
        grid.BeginUpdate();
        grid.SetColCount(21);
        std::vector<std::string_view> lines;
        ForEachResultLine(data.ReplyText, [&](std::string_view line) { lines.push_back(line); });
        grid.SetRowsFromPieces(1, lines, PieceOfEachColumn());
        grid.EndUpdate();
    });
}
BENCHMARK(BM_LoadFromPieces)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Baseline of the fill: the reply's text copied into fresh memory (allocated, first touched and
// written), freed outside the timing; the heap's free pages given back before each round.
void BM_CopyReplyTextToFreshMemory(benchmark::State& state) {
    const std::string& text = Data().ReplyText;
    for (auto _ : state) {
        state.PauseTiming();
        FreshHeap();
        state.ResumeTiming();
        auto copy = std::make_unique_for_overwrite<char[]>(text.size());
        std::memcpy(copy.get(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    state.counters["reply_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_CopyReplyTextToFreshMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// Cell by cell: row count first, then every cell.
void BM_LoadCells(benchmark::State& state) {
    TData& data = Data();
    long long held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long long before = gHeapNow.load();
        auto grid = std::make_unique<TSortGrid>();
        grid->resize(880, 236);
        state.ResumeTiming();
        grid->BeginUpdate();
        grid->SetColCount(21);
        grid->SetRowCount(static_cast<int>(data.Rows.size()));
        for (size_t r = 0; r < data.Rows.size(); ++r) {
            for (size_t c = 0; c < data.Rows[r].size(); ++c) {
                grid->SetCells(static_cast<int>(c), static_cast<int>(r), data.Rows[r][c]);
            }
        }
        grid->EndUpdate();
        state.PauseTiming();
        held = gHeapNow.load() - before;
        grid.reset();
        state.ResumeTiming();
    }
    state.counters["held_MB"] = static_cast<double>(held) / 1e6;
    state.counters["held_per_text"] =
        static_cast<double>(held) / static_cast<double>(data.TextBytes);
}
BENCHMARK(BM_LoadCells)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::string Field(int col);

// ---- sorting at 10k, 100k and 1M rows against std::stable_sort of the same keys ----

// n data lines: the 100,000 lines repeated as often as needed (so keys repeat and ties come
// up), in an order shuffled once.
const std::vector<std::string_view>& ShuffledLines(int n) {
    static std::map<int, std::vector<std::string_view>> made;
    auto [it, fresh] = made.try_emplace(n);
    if (fresh) {
        std::vector<std::string_view> base;
        ForEachResultLine(Data().ReplyText, [&](std::string_view line) { base.push_back(line); });
        for (int i = 0; i < n; ++i) {
            it->second.push_back(base[static_cast<size_t>(i) % base.size()]);
        }
        std::shuffle(it->second.begin(), it->second.end(), std::mt19937(static_cast<unsigned>(n)));
    }
    return it->second;
}

// A grid of n shuffled rows below a header row; made again before every sort, so each sort
// starts from the same order and memory layout.
std::unique_ptr<TSortGrid> ShuffledGrid(int n) {
    auto grid = std::make_unique<TSortGrid>();
    grid->resize(880, 236);
    grid->BeginUpdate();
    grid->SetColCount(21);
    grid->SetRowsFromPieces(1, ShuffledLines(n), PieceOfEachColumn());
    grid->EndUpdate();
    return grid;
}

struct TSortCase {
    int Col;
    TSortStyle Style;
    int Secondary;  // -1: none
};
const TSortCase kText{kPoCol, ssNormal, -1};
const TSortCase kNumeric{kCostCol, ssNumeric, -1};
const TSortCase kDate{kDateCol, ssDateTime, -1};
const TSortCase kSecondary{kStatusCol, ssNormal, kVendorCol};

// SortColumn: keys taken from the cells, converted, sorted, and the rows moved.
// Each sort benchmark, ours and the baseline, makes one sort untimed first: the first round
// after a benchmark of 1M rows freed its memory took several times as long, on either side.
void SortScale(benchmark::State& state, const TSortCase& c) {
    const int n = static_cast<int>(state.range(0));
    auto sortedGrid = [&] {
        auto grid = ShuffledGrid(n);
        grid->SortOptions().SetSortStyle(c.Style);
        grid->SortOptions().SetSecondaryIndex(c.Secondary < 0 ? "" : std::to_string(c.Secondary));
        return grid;
    };
    sortedGrid()->SortColumn(c.Col);
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = sortedGrid();
        state.ResumeTiming();
        grid->SortColumn(c.Col);
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}

// Baseline: the same keys read from the same cells and converted once (folded texts, numbers,
// moments), then std::stable_sort of (key, row) pairs. The rows are not moved.
void StableSortKeys(benchmark::State& state, const TSortCase& c) {
    const int n = static_cast<int>(state.range(0));
    auto sortKeys = [&](const TSortGrid& grid) {
        if (c.Style == ssNormal) {  // texts need no reader: none is made
            bench::StableSortOfKeys(grid, c.Col, c.Secondary, c.Style, TCellTextReader::Machine());
        } else {
            bench::StableSortOfKeys(grid, c.Col, c.Secondary, c.Style,
                                    TLocaleTextReader(grid.locale()));
        }
    };
    sortKeys(*ShuffledGrid(n));
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = ShuffledGrid(n);
        state.ResumeTiming();
        sortKeys(*grid);
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}

void BM_SortScaleText(benchmark::State& s) {
    SortScale(s, kText);
}
void BM_SortScaleNumeric(benchmark::State& s) {
    SortScale(s, kNumeric);
}
void BM_SortScaleDate(benchmark::State& s) {
    SortScale(s, kDate);
}
void BM_SortScaleSecondary(benchmark::State& s) {
    SortScale(s, kSecondary);
}
void BM_StableSortText(benchmark::State& s) {
    StableSortKeys(s, kText);
}
void BM_StableSortNumeric(benchmark::State& s) {
    StableSortKeys(s, kNumeric);
}
void BM_StableSortDate(benchmark::State& s) {
    StableSortKeys(s, kDate);
}
void BM_StableSortSecondary(benchmark::State& s) {
    StableSortKeys(s, kSecondary);
}
// More rounds of the smaller sorts, so one slow round does not decide the mean (five rounds of a
// 1 ms sort once came to 3.6 ms on average): 50, 20 and 5 rounds.
#define KESTRINE_SCALE_ONE(f, n, rounds) \
    BENCHMARK(f)->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds)
#define KESTRINE_SCALE(f)              \
    KESTRINE_SCALE_ONE(f, 10000, 50);  \
    KESTRINE_SCALE_ONE(f, 100000, 20); \
    KESTRINE_SCALE_ONE(f, 1000000, 5)
KESTRINE_SCALE(BM_SortScaleText);
KESTRINE_SCALE(BM_StableSortText);
KESTRINE_SCALE(BM_SortScaleNumeric);
KESTRINE_SCALE(BM_StableSortNumeric);
KESTRINE_SCALE(BM_SortScaleDate);
KESTRINE_SCALE(BM_StableSortDate);
KESTRINE_SCALE(BM_SortScaleSecondary);
KESTRINE_SCALE(BM_StableSortSecondary);
#undef KESTRINE_SCALE

// ---- whole process against whole process ----

// Both read the 100,000 caret lines from a file, sort them by the vendor field (byte order,
// stable) and write them to a file; the outputs must be the same bytes.
std::string WholeProcessOutput(const char* name) {
    return Data().Dir.filePath(name).toStdString();
}
void WholeProcess(benchmark::State& state, const std::string& command, const char* output) {
    state.SetLabel(command.substr(0, command.find(" '")));
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the command failed");
            return;
        }
    }
    (void)output;
}
void BM_WholeProcessSortLines(benchmark::State& state) {
    const std::string field = Field(kVendorCol);
    WholeProcess(state,
                 std::string(KESTRINE_SORT_LINES) + " " + field + " 21 '" + Data().LinesFile +
                     "' '" + WholeProcessOutput("ours.txt") + "'",
                 "ours.txt");
}
void BM_WholeProcessGnuSort(benchmark::State& state) {
    const std::string field = Field(kVendorCol);
    WholeProcess(state,
                 "LC_ALL=C sort -s -t'^' -k " + field + "," + field + " '" + Data().LinesFile +
                     "' > '" + WholeProcessOutput("gnu.txt") + "'",
                 "gnu.txt");
    std::ifstream a(WholeProcessOutput("ours.txt"), std::ios::binary);
    std::ifstream b(WholeProcessOutput("gnu.txt"), std::ios::binary);
    const std::string ours((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string gnu((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    state.counters["same_bytes"] = !ours.empty() && ours == gnu ? 1 : 0;
}
BENCHMARK(BM_WholeProcessSortLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_WholeProcessGnuSort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

std::string Field(int col) {
    return std::to_string(col + 1);
}

// ---- writing the CSV ----

// Arg 0: each iteration writes over the file the one before wrote, as a user saving again does
// (opening it emptied waits while the system still writes the old one to disk); arg 1: the old
// file is removed first, outside the timing, as the detail display's export does.
bool NewFile(const benchmark::State& state) {
    return state.range(0) == 1;
}
void RemoveOutsideTiming(benchmark::State& state, const std::string& path) {
    if (NewFile(state)) {
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
}
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
double ChildrenCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto ms = [](const timeval& v) {
        return static_cast<double>(v.tv_sec) * 1e3 + static_cast<double>(v.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

std::string CsvPath() {
    return Data().Dir.filePath("orders.csv").toStdString();
}
// The grid as the user exports it after sorting it once (by Vendor): its rows no longer lie in
// memory in the order they are written.
TSortGrid& SortedGrid() {
    static TSortGrid& grid = []() -> TSortGrid& {
        TSortGrid& g = LoadedGrid();
        g.SortColumn(kVendorCol);
        return g;
    }();
    return grid;
}

void BM_SaveToCSV(benchmark::State& state) {
    TSortGrid& grid = SortedGrid();
    const std::string path = CsvPath();
    double cpu = 0;
    for (auto _ : state) {
        RemoveOutsideTiming(state, path);
        const double before = ProcessCpuMs();
        grid.SaveToCSV(path);
        cpu += ProcessCpuMs() - before;
    }
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    state.counters["csv_MB"] = bytes / 1e6;
    state.counters["all_threads_cpu_ms"] = cpu / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// The same lines made into a stream that keeps none of them: the making of the text alone,
// without the file's open, copy and sync. Arg 0: the sorted grid; arg 1: the same rows as loaded,
// lying in memory in the order they are written.
void BM_SaveToCSVTextOnly(benchmark::State& state) {
    struct TDiscard : std::streambuf {
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
        int overflow(int ch) override { return ch; }
    } discard;
    std::ostream out(&discard);
    static TSortGrid& inLoadOrder = []() -> TSortGrid& {
        auto* g = new TSortGrid;
        g->AssignRowsByStrings(Data().CommaTexts);
        return *g;
    }();
    const TGridModel& model = (state.range(0) == 0 ? SortedGrid() : inLoadOrder).Model();
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuMs();
        WriteCSV(model, out);
        cpu += ProcessCpuMs() - before;
    }
    state.counters["all_threads_cpu_ms"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SaveToCSVTextOnly)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// A file of the CSV's size holding other bytes, so that nothing can share the CSV's pages.
const std::string& SameSizeFile() {
    static const std::string source = [] {
        if (!std::filesystem::exists(CsvPath())) {
            SortedGrid().SaveToCSV(CsvPath());
        }
        std::string path = Data().Dir.filePath("same-size.bin").toStdString();
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 20, 'x');
        const auto size = std::filesystem::file_size(CsvPath());
        for (uintmax_t written = 0; written < size; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(
                                        std::min<uintmax_t>(block.size(), size - written)));
        }
        return path;
    }();
    return source;
}

// `cp`, a process of its own (which copies inside the system, with copy_file_range).
void BM_CopyFileOfCsvSize(benchmark::State& state) {
    const std::string& source = SameSizeFile();
    const std::string target = Data().Dir.filePath("copy.bin").toStdString();
    const std::string command = "cp '" + source + "' '" + target + "'";
    state.SetLabel("cp");
    double cpu = 0;
    for (auto _ : state) {
        RemoveOutsideTiming(state, target);
        const double before = ChildrenCpuMs();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
        cpu += ChildrenCpuMs() - before;
    }
    state.counters["child_cpu_ms"] = cpu / static_cast<double>(state.iterations());
    const double bytes = static_cast<double>(std::filesystem::file_size(target));
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// The same copy in this process: read and write, in blocks of the size the CSV writer hands
// to the file (the lines of kCsvRowsPerWrite rows, on average).
void BM_ReadWriteCopyOfCsvSize(benchmark::State& state) {
    const std::string& source = SameSizeFile();
    const std::string target = Data().Dir.filePath("read-write.bin").toStdString();
    const auto size = std::filesystem::file_size(source);
    const auto writes = (static_cast<uintmax_t>(kRows) + 1 + kCsvRowsPerWrite - 1) /
                        static_cast<uintmax_t>(kCsvRowsPerWrite);
    std::vector<char> block(static_cast<size_t>((size + writes - 1) / writes));
    state.counters["block_KB"] = static_cast<double>(block.size()) / 1e3;
    for (auto _ : state) {
        RemoveOutsideTiming(state, target);
        const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool failed = in < 0 || out < 0;
        for (ssize_t n; !failed && (n = read(in, block.data(), block.size())) > 0;) {
            failed = write(out, block.data(), static_cast<size_t>(n)) != n;
        }
        failed = (in >= 0 && close(in) != 0) || (out >= 0 && close(out) != 0) || failed;
        if (failed) {
            state.SkipWithError("the copy failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
}

// Over the old file and to a new one.
#define KESTRINE_BOTH_TARGETS(f) \
    BENCHMARK(f)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)
KESTRINE_BOTH_TARGETS(BM_SaveToCSV);
KESTRINE_BOTH_TARGETS(BM_CopyFileOfCsvSize);
KESTRINE_BOTH_TARGETS(BM_ReadWriteCopyOfCsvSize);
#undef KESTRINE_BOTH_TARGETS

// One screen of the grid scrolled to the middle of the rows.
void BM_PaintScreen(benchmark::State& state) {
    TSortGrid& grid = LoadedGrid();
    int top = 1;
    for (auto _ : state) {
        top = (top + 997) % (kRows - 20) + 1;
        grid.SetTopRow(top);
        QPixmap shot = grid.viewport()->grab();
        benchmark::DoNotOptimize(shot);
    }
}
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

// Keeps each run's times, to print the ratios against the baselines at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                real_[run.benchmark_name()] = run.GetAdjustedRealTime();
                cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
                for (const auto& [name, counter] : run.counters) {
                    counters_[run.benchmark_name()][name] = counter.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        // Wall time, and for work done in this process the time of the measuring thread too
        // (a busy host stretches wall times by preemption).
        auto ratio = [&](const std::string& mine, const std::string& base, bool cpu) {
            auto a = real_.find(mine);
            auto b = real_.find(base);
            if (a == real_.end() || b == real_.end()) {
                return;
            }
            std::printf("  %-44s / %-44s wall %8.2f / %8.2f ms = %5.2f", mine.c_str(), base.c_str(),
                        a->second, b->second, a->second / b->second);
            if (cpu) {
                const double ca = cpu_.at(mine);
                const double cb = cpu_.at(base);
                std::printf("   cpu %8.2f / %8.2f ms = %5.2f", ca, cb, ca / cb);
            }
            std::printf("\n");
        };
        std::printf("\nRatios (ours / baseline):\n");
        ratio("BM_LoadFromText/iterations:10/real_time",
              "BM_CopyReplyTextToFreshMemory/iterations:10/real_time", true);
        ratio("BM_LoadFromPieces/iterations:10/real_time",
              "BM_CopyReplyTextToFreshMemory/iterations:10/real_time", true);
        ratio("BM_LoadCells/iterations:3/real_time",
              "BM_CopyReplyTextToFreshMemory/iterations:10/real_time", true);
        for (const char* style : {"Text", "Numeric", "Date", "Secondary"}) {
            for (const char* run :
                 {"10000/iterations:50", "100000/iterations:20", "1000000/iterations:5"}) {
                const std::string tail = std::string("/") + run + "/real_time";
                ratio(std::string("BM_SortScale") + style + tail,
                      std::string("BM_StableSort") + style + tail, true);
            }
        }
        ratio("BM_WholeProcessSortLines/iterations:10/real_time",
              "BM_WholeProcessGnuSort/iterations:10/real_time", false);
        for (const char* arg : {"0", "1"}) {
            const std::string tail = std::string("/") + arg + "/iterations:10/real_time";
            ratio("BM_SaveToCSV" + tail, "BM_CopyFileOfCsvSize" + tail, false);
            ratio("BM_SaveToCSV" + tail, "BM_ReadWriteCopyOfCsvSize" + tail, false);
            // The writer's threads: the CPU of all of them beside its wall time, and cp's.
            const double ours = Counter("BM_SaveToCSV" + tail, "all_threads_cpu_ms");
            const double cp = Counter("BM_CopyFileOfCsvSize" + tail, "child_cpu_ms");
            if (ours >= 0 && cp >= 0) {
                std::printf(
                    "  SaveToCSV/%s: CPU of every thread %.1f ms (wall %.1f), cp's %.1f ms\n", arg,
                    ours, real_.at("BM_SaveToCSV" + tail), cp);
            }
        }
    }

  private:
    double Counter(const std::string& run, const std::string& name) const {
        auto r = counters_.find(run);
        if (r == counters_.end() || !r->second.count(name) || !real_.count(run)) {
            return -1;
        }
        return r->second.at(name);
    }

    std::map<std::string, double> real_;
    std::map<std::string, double> cpu_;
    std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace
}  // namespace kestrine

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Dates in the grid as dd/MM/yyyy.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    benchmark::Initialize(&argc, argv);
    kestrine::Data();
    std::printf("cell text: %.1f MB in %d rows of 21 columns\n",
                static_cast<double>(kestrine::Data().TextBytes) / 1e6, kestrine::kRows);
    kestrine::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

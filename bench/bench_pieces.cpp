// GetPiece over an order-list reply: 250,000 lines of 21 caret pieces, every piece of every line
// taken out the way the grid fills its cells. Baseline: one memchr pass per line that copies the
// same 21 pieces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "broker/pieces.h"

namespace {

constexpr int kLines = 250000;
constexpr int kPieces = 21;

std::vector<std::string> MakeReply() {
    std::vector<std::string> lines;
    lines.reserve(kLines);
    for (int n = 0; n < kLines; ++n) {
        std::string line;
        for (int k = 1; k <= kPieces; ++k) {
            if (k > 1) {
                line += '^';
            }
            switch (k % 4) {
                case 0:
                    line += std::to_string(n * 7 + k);
                    break;
                case 1:
                    line += "3240611";
                    break;
                case 2:
                    line += "SUPPLIER NUMBER " + std::to_string(n % 97);
                    break;
                default:
                    line += k == 7 ? "" : "A";
                    break;
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::size_t SplitBaseline(const std::vector<std::string>& lines, std::vector<std::string>& cells) {
    std::size_t total = 0;
    for (const std::string& line : lines) {
        const char* p = line.data();
        const char* end = p + line.size();
        for (int k = 0; k < kPieces; ++k) {
            const void* hit =
                p < end ? std::memchr(p, '^', static_cast<std::size_t>(end - p)) : nullptr;
            const char* stop = hit != nullptr ? static_cast<const char*>(hit) : end;
            cells[k].assign(p, stop);
            total += cells[k].size();
            p = stop < end ? stop + 1 : end;
        }
    }
    return total;
}

std::size_t SplitWithGetPiece(const std::vector<std::string>& lines,
                              std::vector<std::string>& cells) {
    std::size_t total = 0;
    for (const std::string& line : lines) {
        for (int k = 0; k < kPieces; ++k) {
            cells[k] = kestrine::GetPiece(line, "^", k + 1);
            total += cells[k].size();
        }
    }
    return total;
}

void BM_GetPieceEveryCell(benchmark::State& state) {
    const std::vector<std::string> lines = MakeReply();
    // Each side its own cells: GetPiece's results moved into shared ones would leave the
    // baseline strings of another capacity, and it would allocate in some passes and not others.
    std::vector<std::string> baselineCells(kPieces);
    std::vector<std::string> cells(kPieces);
    double baseline = 0;
    double pieces = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(SplitBaseline(lines, baselineCells));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(SplitWithGetPiece(lines, cells));
        const auto t2 = Clock::now();
        baseline += std::chrono::duration<double>(t1 - t0).count();
        pieces += std::chrono::duration<double>(t2 - t1).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["baseline_ms"] = baseline / runs * 1e3;
    state.counters["getpiece_ms"] = pieces / runs * 1e3;
    state.counters["ratio"] = pieces / baseline;
}
BENCHMARK(BM_GetPieceEveryCell)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

// Reading a settings file of many values under one key: 8,000 and 80,000 values decoded in the
// same run. Linear reading takes ten times as long for ten times the values ("growth" near 10);
// a lookup by scanning would take a hundred times. Baseline: one pass that cuts the same text
// into names and values and copies them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace {

std::string MakeSettings(int values) {
    std::string text = "[Software\\Orvane\\Broker\\Servers]\n";
    for (int i = 0; i < values; ++i) {
        text += "server" + std::to_string(i) + ".example=" + std::to_string(9000 + i % 1000) + "\n";
    }
    return text;
}

std::size_t SplitBaseline(std::string_view text, std::vector<std::string>& cells) {
    std::size_t total = 0;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        const std::size_t eq = line.find('=');
        cells[0].assign(line.substr(0, eq == std::string_view::npos ? line.size() : eq));
        cells[1].assign(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
        total += cells[0].size() + cells[1].size();
    }
    return total;
}

void BM_DecodeManyValues(benchmark::State& state) {
    const std::string small = MakeSettings(8000);
    const std::string large = MakeSettings(80000);
    std::vector<std::string> cells(2);
    double smallSeconds = 0;
    double largeSeconds = 0;
    double baselineSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(kestrine::registry_store::DecodeStoreLines(small));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(kestrine::registry_store::DecodeStoreLines(large));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(SplitBaseline(large, cells));
        const auto t3 = Clock::now();
        smallSeconds += std::chrono::duration<double>(t1 - t0).count();
        largeSeconds += std::chrono::duration<double>(t2 - t1).count();
        baselineSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ms_8000"] = smallSeconds / runs * 1e3;
    state.counters["ms_80000"] = largeSeconds / runs * 1e3;
    state.counters["growth"] = largeSeconds / smallSeconds;
    state.counters["ratio_to_split"] = largeSeconds / baselineSeconds;
}
BENCHMARK(BM_DecodeManyValues)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

// The order filter at 100,000 rows of 21 cells: each keystroke's pass (matching the folded texts
// and moving the rows shown back into the model) against a plain scan of the same folded text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "grid/grid_model.h"
#include "grid/row_filter.h"

namespace {

using kestrine::TGridModel;
using kestrine::TGridRow;
using kestrine::TRowFilter;

constexpr int kRows = 100000;
constexpr int kCols = 21;

// Rows with the kinds of text an order carries: station, date, numbers, vendors with accents.
TGridModel OrderRows() {
    static const char* vendors[] = {"Müller GmbH",   "Acme Supply", "Peña Medical",  "Zeta Corp",
                                    "Dupont Chimie", "Öster Labs",  "Nordic Gloves", "Smith & Co"};
    TGridModel model(kCols, kRows + 1);
    std::vector<std::string> cells(kCols);
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            cells[c] = "C" + std::to_string(c) + "-" + std::to_string((r * 7919 + c) % 100000);
        }
        cells[1] = "01/" + std::to_string(r % 28 + 1) + "/2019";
        cells[4] = std::to_string(r % 5000) + "." + std::to_string(r % 90 + 10);
        cells[11] = vendors[r % 8];
        model.SetRowCells(r, cells);
    }
    return model;
}

struct TFixture {
    TGridModel Model = OrderRows();
    TRowFilter Filter;
    TFixture() {
        Filter.Load(Model, 1, kRows);
        Filter.Index(Model);
    }
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

void Show(TFixture& f, const std::string& text) {
    std::vector<TGridRow> shown = f.Filter.Select(f.Model, text);
    f.Model.SetRowCount(f.Filter.RowCountFor(shown));
    f.Model.PutRows(1, std::move(shown));
}

// A clerk typing "muller gmbh" and clearing it: each iteration is one keystroke's pass.
void BM_FilterKeystroke(benchmark::State& state) {
    TFixture& f = Fixture();
    const std::string typed = "muller gmbh";
    std::vector<std::string> texts;
    for (size_t i = 1; i <= typed.size(); ++i) {
        texts.push_back(typed.substr(0, i));
    }
    texts.push_back("");
    size_t k = 0;
    for (auto _ : state) {
        Show(f, texts[k]);
        k = (k + 1) % texts.size();
    }
    Show(f, "");
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(120)->UseRealTime();

// The baseline: one look for a word that is nowhere, through the same folded text.
void BM_PlainScanOfTheFoldedText(benchmark::State& state) {
    TFixture& f = Fixture();
    const std::string_view text = f.Filter.Index(f.Model).Text();
    const char* absent = "qqqqzz";
    for (auto _ : state) {
        benchmark::DoNotOptimize(memmem(text.data(), text.size(), absent, std::strlen(absent)));
    }
    state.counters["text_mb"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_PlainScanOfTheFoldedText)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120)
    ->UseRealTime();

// The first keystroke after a load: every row folded once, then the pass.
void BM_FilterFirstKeystroke(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        TRowFilter filter;
        filter.Load(f.Model, 1, kRows);
        std::vector<TGridRow> shown = filter.Select(f.Model, "m");
        f.Model.SetRowCount(filter.RowCountFor(shown));
        f.Model.PutRows(1, std::move(shown));
        state.PauseTiming();
        shown = filter.Select(f.Model, "");
        f.Model.SetRowCount(filter.RowCountFor(shown));
        f.Model.PutRows(1, std::move(shown));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FilterFirstKeystroke)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
